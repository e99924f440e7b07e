#pragma once

#include "DockTab.h"
#include "SpreadTab.h"
#include "SurgeBench.h"
#include "Verdict.h"

#include <functional>
#include <optional>

#include "FoldingChoices.h"
class CSurgeChart;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QSpinBox;

// The "Surge" tab: the surge bench's choices (generator, level, line, phase, added source
// impedance, tolerance) over the plot of the clamping voltage and current the part sees,
// and Surge: the part put through that generator in ngspice.
class CSurgeTab : public CDockTab {
    Q_OBJECT
public:
    CSurgeTab(NgspiceOptions& options, QWidget* parent);

    void SetPart(const CMovObj* part, bool otherPart) override;
    void Draw(const QString& title, bool beingEdited) override;
    void AddReadout(ReadoutRows& rows) const override;
    CPlotView* View() const override { return m_pView; }
    // An empty Surge tab has nothing to export.
    bool CanExport() const override { return m_result.has_value(); }
    QString ExportTo(const QString& path) override;
    QString ExportSuffix() const override { return QStringLiteral("-surge"); }
    QString RunName() const override { return QStringLiteral("Surge"); }
    std::any KeepState() const override;
    void RestoreState(const std::any& state) override;

    CSurgeChart* Chart() const { return m_pChart; }
    // The corner shown in full (the worst clamp), and the whole bench result.
    const std::optional<SurgeCorner>& Result() const { return m_result; }
    const std::optional<::SurgeResult>& BenchResult() const { return m_bench; }

    // The choices. SetupShown reads them; the level field may be empty or not a number,
    // then the reason is set.
    QWidget* Controls() const { return m_pChoices; }
    // The choices' rows fold into one line where the tab is short after a run.
    CFoldingChoices* ChoicesFold() const { return m_pChoices; }
    QComboBox* WaveChoice() const { return m_pWave; }
    QLineEdit* LevelField() const { return m_pLevel; }
    QComboBox* LineChoice() const { return m_pLine; }
    QDoubleSpinBox* PhaseField() const { return m_pPhase; }
    QComboBox* ImpedanceChoice() const { return m_pImpedance; }
    QComboBox* ToleranceChoice() const { return m_pTolerance; }
    // The verdict's conditions: pulses of this kind over the part's life, and the ambient.
    QSpinBox* CountField() const { return m_pCount; }
    QDoubleSpinBox* AmbientField() const { return m_pAmbient; }
    // The verdict of each corner of the last run against the part's ratings (empty when the
    // part states none or nothing ran), and its text as the tab shows it.
    const std::vector<SurgeVerdict>& Verdicts() const { return m_verdicts; }
    QLabel* VerdictLabel() const { return m_pVerdict; }
    std::optional<SurgeSetup> SetupShown(QString* why = nullptr) const;
    // The engineer's own circuit: Circuit... opens a dialog with the SPICE fragment's path
    // (empty: the part alone), Browse... for it, and the nodes to probe (separated by spaces
    // or commas); under the plot, the let-through voltages and each element's energy of the
    // last run in a circuit.
    QToolButton* CircuitButton() const { return m_pCircuitButton; }
    QDialog* CircuitDialog() const { return m_pCircuitDialog; }
    QLineEdit* CircuitField() const { return m_pCircuit; }
    QToolButton* BrowseButton() const { return m_pBrowse; }
    QLineEdit* ProbesField() const { return m_pProbes; }
    QLabel* CircuitLabel() const { return m_pCircuitResult; }
    // The library's parts, which a circuit file may use by name besides the part itself.
    std::function<std::vector<CMovObj>()> libraryParts;
    // The plot's time window in \u00b5s, from and to; an empty field is the run's start or
    // end. The plot and the export show the run inside it.
    QLineEdit* WindowFromField() const { return m_pFrom; }
    QLineEdit* WindowToField() const { return m_pTo; }
    // The window in seconds (an infinite end where its field is empty); nullopt with the
    // reason when a field holds no number or the window is empty.
    std::optional<std::pair<double, double>> TimeWindow(QString* why = nullptr) const;
    // The choices by name ("Wave" "cwg", "Level" "2000", ...), as the settings keep them;
    // SetChoices takes the ones it knows and leaves the others as they are.
    std::vector<std::pair<QString, QString>> Choices() const;
    void SetChoices(const std::vector<std::pair<QString, QString>>& choices);

    // Compare: the run on show (its worst clamp's waveform) stays on the plot, by name,
    // under the next runs, other parts' too; at most kMaxPinned. False (and says why) when
    // there is no run or no room.
    static constexpr int kMaxPinned = 3;
    bool Pin();
    void ClearPinned();
    struct PinnedRun {
        QString name;
        std::vector<SurgeSample> samples;
    };
    const std::vector<PinnedRun>& Pinned() const { return m_pinned; }

    // Runs the surge chosen, or says why it cannot; with the samples asked for, the Monte
    // Carlo after it (sampleRequest: the Monte Carlo tab's choices).
    void Run();
    std::function<std::optional<SampleRequest>(QString* why)> sampleRequest;
    QString RunProgress() const override;

signals:
    // A run's samples are in.
    void samplesRan(const SpreadRun& run);

private:
    void BuildControls();
    void WaveChanged();
    struct SurgeRun {
        ::SurgeResult bench;
        std::optional<SpreadRun> spread;
    };
    void Finished(const SurgeRun& run);
    // last: no samples follow, the run ends here.
    void Finished(const ::SurgeResult& result, bool last);
    void Show();
    void Judge();
    void ShowVerdictRow(bool shown);
    void ShowVerdict();
    QString m_strVerdict;  // the verdict in full, as rich text
    QLabel* m_pVerdictMeasure = nullptr;
    QString Title() const;
    // The choices in one line, for the folded rows.
    QString ChoicesText() const;
    void WindowChanged();
    // The CSV with the pinned runs' columns after the corners'.
    std::string WithPinned(const std::string& csv) const;
    void EditCircuit();
    void BrowseCircuit();
    void ShowCircuitResult();
    using TimeSpan = std::pair<double, double>;  // s, from TimeWindow()
    // The samples inside the window; all of them where there is no window or it holds none.
    // The first copies only what it keeps: a narrow window of a long run stays small.
    static std::vector<SurgeSample> Windowed(const std::vector<SurgeSample>& samples, const std::optional<TimeSpan>& window);
    static std::vector<SurgeSample> Windowed(std::vector<SurgeSample>&& samples, const std::optional<TimeSpan>& window);
    static bool WindowHolds(const std::vector<SurgeSample>& samples, const TimeSpan& window);

    std::optional<CMovObj> m_part;
    QString m_strNoRunTitle;  // the plot's title while there is no run
    std::vector<PinnedRun> m_pinned;
    std::optional<SurgeCorner> m_result;
    std::optional<::SurgeResult> m_bench;
    SurgeSetup m_benchSetup;  // of m_bench
    CSurgeChart* m_pChart;
    CPlotView* m_pView;
    QWidget* m_pBenchBox;
    CFoldingChoices* m_pChoices = nullptr;
    QComboBox* m_pWave;
    QLineEdit* m_pLevel;
    QLabel* m_pLevelUnit;
    QComboBox* m_pLine;
    QDoubleSpinBox* m_pPhase;
    QComboBox* m_pImpedance;
    QComboBox* m_pTolerance;
    QSpinBox* m_pCount;
    QDoubleSpinBox* m_pAmbient;
    QLabel* m_pVerdict;
    QLineEdit* m_pFrom;
    QLineEdit* m_pTo;
    QToolButton* m_pCircuitButton;
    QDialog* m_pCircuitDialog;
    QLineEdit* m_pCircuit;
    QToolButton* m_pBrowse;
    QLineEdit* m_pProbes;
    QLabel* m_pCircuitResult;
    std::vector<SurgeVerdict> m_verdicts;
    std::vector<QWidget*> m_verdictRow;  // the pulses and ambient with their labels
    // Of the run in progress: the samples ended, of those asked for.
    std::shared_ptr<std::atomic<std::size_t>> m_progress;
    std::size_t m_nSamplesAsked = 0;
};

// An I squared t in A\u00b2s, four significant digits, without an SI prefix.
QString FormatI2t(double value);
