#include "CurveCsv.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace {

void AppendRow(std::string& out, const char* series, const CurvePoint& p)
{
    fmt::format_to(std::back_inserter(out), "{},{:.9g},{:.9g}\n", series, p.current, p.voltage);
}

}  // namespace

std::string CurveCsv(const std::vector<CurvePoint>& model, const WrittenModel& written,
                     const std::vector<CurvePoint>& simulated)
{
    std::string out = "series,current_A,voltage_V\n";
    out.reserve(out.size() + 40 * (model.size() + simulated.size() + 2));
    for (const CurvePoint& p : model)
        AppendRow(out, "model", p);
    AppendRow(out, "datasheet", {written.i1, written.v1});
    AppendRow(out, "datasheet", {written.i2, written.v2});
    for (const CurvePoint& p : simulated)
        AppendRow(out, "ngspice", p);
    return out;
}

namespace {

bool ParseNumber(std::string_view text, double& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '"'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '"' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

}  // namespace

std::string ReadMeasuredCsv(const std::string& text, std::vector<CurvePoint>& points)
{
    points.clear();
    std::size_t lineNumber = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++lineNumber;
        std::vector<std::string_view> fields;
        std::size_t from = 0;
        for (std::size_t k = 0; k <= line.size(); ++k)
            if (k == line.size() || line[k] == ',' || line[k] == ';' || line[k] == '\t') {
                fields.push_back(line.substr(from, k - from));
                from = k + 1;
            }
        // Our own curve CSV: series, current, voltage.
        std::size_t first = 0;
        if (fields.size() == 3) {
            double ignored = 0;
            if (!ParseNumber(fields[0], ignored))
                first = 1;
        }
        double current = 0, voltage = 0;
        if (fields.size() < first + 2 || !ParseNumber(fields[first], current) || !ParseNumber(fields[first + 1], voltage))
            continue;
        // strtod reads 1e999 and inf as infinity: no point a plot or a fit can take.
        if (!(current > 0) || !(voltage > 0) || !std::isfinite(current) || !std::isfinite(voltage))
            return fmt::format("line {}: the current and the voltage must be positive numbers", lineNumber);
        points.push_back({current, voltage});
    }
    if (points.empty())
        return "no point: each line must hold a current in A and a voltage in V, such as 0.001,220";
    return {};
}
