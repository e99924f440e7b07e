#pragma once

#include "ModelCurve.h"

#include <string>
#include <vector>

// A part's V/I curve as CSV, the same bytes from mov's V/I Curve window and from
// `movlib curve --format csv`:
//   series,current_A,voltage_V
//   model,1e-05,188.123456
//   ...
//   datasheet,0.001,220
//   datasheet,100,325
//   ngspice,...            (only when the window has simulated points)
// One row per point, LF line ends, nine significant digits, in any locale. The model rows
// run over the whole default range of the curve (I1 / 100 to 10 x I2, or to just below
// the law's limit), not only the part a plot shows. The data-sheet rows are the points as
// the file writes them.
std::string CurveCsv(const std::vector<CurvePoint>& model, const WrittenModel& written,
                     const std::vector<CurvePoint>& simulated = {});

// Measured points of a V/I curve from CSV (for instance digitised from a data sheet): one
// point a line, current in A then voltage in V, separated by a comma, semicolon or tab.
// Lines that hold no two numbers there (a header, blank lines) are skipped; a file of
// CurveCsv's own is read by its columns. The reason on failure (no point at all, a
// current or voltage that is not a positive finite number), empty on success.
std::string ReadMeasuredCsv(const std::string& text, std::vector<CurvePoint>& points);
