#include "CurveCsv.h"

#include <fmt/format.h>

#include <iterator>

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
