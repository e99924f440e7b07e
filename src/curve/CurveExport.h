#pragma once

#include "CurveChart.h"

#include <QString>
#include <string>
#include <vector>

class QChartView;
struct SurgeSample;

// The points of a V/I plot as CSV, as `movlib curve --format csv` writes them (see
// CurveCsv.h), with the simulated points after them.
std::string CurveCsv(const CurvePlotData& data, const std::vector<CurvePoint>& simulated);
// The same with every other curve drawn after it, a row per point, the series named
// "pinned:NAME" or "measured:FILE" (UTF-8, quoted as RFC 4180 has it where it must be).
struct NamedCurve {
    QString series;
    const std::vector<CurvePoint>* points;
};
std::string CurveCsv(const CurvePlotData& data, const std::vector<CurvePoint>& simulated,
                     const std::vector<NamedCurve>& others);
// A surge waveform as CSV: time in s, voltage in V, current in A.
std::string SurgeCsv(const std::vector<SurgeSample>& samples);

// Each returns the reason on failure, empty on success, and leaves no partial file.
// A PNG of the plot at twice its size on screen, for print.
QString SaveChartPng(QChartView& view, const QString& path);
QString SaveChartSvg(QChartView& view, const QString& path, const QString& title);
QString SaveTextFile(const QString& path, const std::string& text);
QString SaveBytesToFile(const QString& path, const QByteArray& bytes);
