#include "PartsCsv.h"

#include "NumberText.h"
#include "TextCodec.h"

#include <fmt/format.h>

#include <iterator>

std::vector<const PartColumn*> InputColumns()
{
    std::vector<const PartColumn*> inputs;
    for (const PartColumn& column : PartColumns())
        if (column.input)
            inputs.push_back(&column);
    return inputs;
}

std::vector<const PartColumn*> AllColumns()
{
    std::vector<const PartColumn*> all;
    for (const PartColumn& column : PartColumns())
        all.push_back(&column);
    return all;
}

void AppendPartsCsvHeader(std::string& out, const std::vector<const PartColumn*>& columns)
{
    for (const PartColumn* column : columns)
        out += fmt::format("{}{}", column == columns.front() ? "" : ",", column->name);
    out += "\r\n";
}

void AppendPartsCsvRow(std::string& out, CMovObj& part, const std::vector<const PartColumn*>& columns)
{
    for (const PartColumn* column : columns) {
        if (column != columns.front())
            out += ',';
        // Full precision, so that what is written reads back to the very same double.
        switch (column->kind) {
        case PartColumn::Kind::Text: out += CsvField(Latin1ToUtf8(part.*column->text)); break;
        case PartColumn::Kind::Real: fmt::format_to(std::back_inserter(out), "{}", part.*column->real); break;
        case PartColumn::Kind::Integer: AppendInt(out, part.*column->integer); break;
        }
    }
    out += "\r\n";
}
