#pragma once

#include "CurveChart.h"
#include "DockTab.h"

#include <map>
#include <optional>
#include <string>

// The "V/I curve" tab: the model curve of the part with its data-sheet points, curves
// pinned for comparison, measured points, and Simulate: the block swept in ngspice and its
// points drawn over the model curve.
class CCurveTab : public CDockTab {
    Q_OBJECT
public:
    CCurveTab(NgspiceOptions& options, QWidget* parent);

    void SetPart(const CMovObj* part, bool otherPart) override;
    void Draw(const QString& title, bool beingEdited) override;
    void AddReadout(ReadoutRows& rows) const override;
    CPlotView* View() const override { return m_pView; }
    bool CanExport() const override { return true; }
    QString ExportTo(const QString& path) override;
    QString RunName() const override { return QStringLiteral("Simulation"); }
    std::any KeepState() const override;
    void RestoreState(const std::any& state) override;

    // Why the part set cannot be drawn, as a sentence; empty when it can. Draw draws it
    // only then.
    QString Unusable();

    CCurveChart* Chart() const { return m_pChart; }
    const std::optional<DcSimulation>& Result() const { return m_result; }

    // Sweeps the part in ngspice.
    void Run();
    // Pins the shown curve by the part's name; false (and says why) when it cannot.
    bool Pin();
    void ClearPinned();
    // Measured points from a CSV of I,V pairs: the reason on failure, empty on success.
    QString LoadMeasured(const QString& path);
    void ClearMeasured();
    // The name of the file the measured points came from.
    const QString& MeasuredFile() const { return m_strMeasuredFile; }
    void SetLogVoltage(bool log);

private:
    void Finished(const DcSimulation& result);

    std::optional<CMovObj> m_part;
    // Of m_part, made when first needed.
    std::optional<CurvePlotData> m_data;
    QString m_strUnusable;
    std::optional<DcSimulation> m_result;
    // Measured points belong to the part they were loaded for, by name: they come back with
    // it and never reach another part's figures.
    struct Measured {
        std::vector<CurvePoint> points;
        QString file;
    };
    std::map<std::string, Measured> m_measured;
    QString m_strMeasuredFile;  // of the points shown
    CCurveChart* m_pChart;
    CPlotView* m_pView;
};
