#include "PartsCsv.h"

#include "Csv.h"
#include "Latin1Text.h"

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
    CsvRow row(out);
    for (const PartColumn* column : columns)
        row.Text(column->name);
    row.End();
}

void AppendPartsCsvRow(std::string& out, CMovObj& part, const std::vector<const PartColumn*>& columns)
{
    CsvRow row(out);
    for (const PartColumn* column : columns) {
        switch (column->kind) {
        case PartColumn::Kind::Text: row.Text(Latin1ToUtf8(part.*column->text)); break;
        case PartColumn::Kind::Real: row.Real(part.*column->real); break;
        case PartColumn::Kind::Integer: row.Integer(part.*column->integer); break;
        }
    }
    row.End();
}
