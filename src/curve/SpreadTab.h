#pragma once

#include "DockTab.h"
#include "MonteCarlo.h"
#include "PlotView.h"
#include "SurgeBench.h"

#include <optional>
#include <vector>

#include "FoldingChoices.h"
class QChart;
class QComboBox;
class QLineEdit;
class QLineSeries;
class QAreaSeries;
class QSpinBox;
class QValueAxis;

// What the Monte Carlo of a surge is asked for.
struct SampleRequest {
    std::size_t count = 0;
    std::uint64_t seed = 1;
    SampleDistribution distribution = SampleDistribution::Uniform;
    std::optional<double> clampLimit;  // V
};

// A Monte Carlo run: the samples of a surge over the part's tolerance, beside its corners.
struct SpreadRun {
    SampleRequest request;
    SurgeSetup setup;
    std::vector<SampleFigures> samples;
    std::vector<SurgeCorner> corners;  // their figures, without the waveforms
};

// The "Monte Carlo" tab: how many samples Surge draws within the tolerance (0: none), their
// seed, distribution and clamp limit, and the histogram of one figure of the last run with
// its spread. The Surge tab's run draws the samples; this tab shows them.
class CSpreadTab : public CDockTab {
    Q_OBJECT
public:
    enum class Figure { Clamp, Peak, Energy };

    CSpreadTab(NgspiceOptions& options, QWidget* parent);

    void SetPart(const CMovObj* part, bool otherPart) override;
    void Draw(const QString& title, bool beingEdited) override;
    void AddReadout(ReadoutRows& rows) const override;
    CPlotView* View() const override { return m_pView; }
    bool CanExport() const override { return m_run.has_value(); }
    QString ExportTo(const QString& path) override;
    QString ExportSuffix() const override { return QStringLiteral("-montecarlo"); }
    QString RunName() const override { return QStringLiteral("Monte Carlo"); }
    // Per figure its unit, samples, min, 5 %, median, 95 %, max and mean, in plain numbers of
    // the unit; with a clamp limit, the share of samples above it in percent.
    QString FiguresText() const override;
    std::any KeepState() const override;
    void RestoreState(const std::any& state) override;

    // The samples asked for; nullopt with the reason when a field is wrong. A count of 0
    // asks for none.
    std::optional<SampleRequest> Request(QString* why = nullptr) const;
    // The last run's samples, drawn and summed up.
    void SetRun(const SpreadRun& run);
    const std::optional<SpreadRun>& Run() const { return m_run; }
    // Its spread, as movlib surge --samples reports it.
    std::optional<MonteCarloSummary> Summary() const;

    QWidget* Controls() const { return m_pChoices; }
    // The choices' rows fold into one line where the tab is short after a run.
    CFoldingChoices* ChoicesFold() const { return m_pChoices; }
    QSpinBox* SamplesField() const { return m_pSamples; }
    QLineEdit* SeedField() const { return m_pSeed; }
    QComboBox* DistributionChoice() const { return m_pDistribution; }
    QLineEdit* ClampLimitField() const { return m_pClampLimit; }
    QComboBox* FigureChoice() const { return m_pFigure; }
    QChart* Chart() const { return m_pChart; }
    // The histogram's bars: each bin's lower and upper edge (in the figure's unit) and count.
    struct Bin {
        double low, high;
        std::size_t count;
    };
    const std::vector<Bin>& Bins() const { return m_bins; }

    // The choices by name, as the settings keep them (see CSurgeTab::Choices).
    std::vector<std::pair<QString, QString>> Choices() const;
    void SetChoices(const std::vector<std::pair<QString, QString>>& choices);

private:
    void Show();
    std::optional<ReadOff> ReadAt(double x) const;
    QString Title() const;
    // The choices in one line, for the folded rows.
    QString ChoicesText() const;

    std::optional<CMovObj> m_part;
    std::optional<SpreadRun> m_run;
    mutable std::optional<MonteCarloSummary> m_summary;  // of m_run, made when first needed
    std::vector<Bin> m_bins;
    double m_dScale = 1;  // the axis's prefix: the figure divided by this
    QString m_strUnit;
    QChart* m_pChart;
    CPlotView* m_pView;
    QAreaSeries* m_pBars;
    QLineSeries* m_pUpper;
    QLineSeries* m_pMedian;
    QLineSeries* m_pPercentiles;
    QLineSeries* m_pLimit;
    QValueAxis* m_pAxisX;
    QValueAxis* m_pAxisY;
    QWidget* m_pControls;
    CFoldingChoices* m_pChoices;
    QSpinBox* m_pSamples;
    QLineEdit* m_pSeed;
    QComboBox* m_pDistribution;
    QLineEdit* m_pClampLimit;
    QComboBox* m_pFigure;
};
