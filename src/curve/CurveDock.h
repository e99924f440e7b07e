#pragma once

#include "CurveTab.h"
#include "MovObj.h"
#include "Ngspice.h"
#include "SurgeTab.h"

#include <QDockWidget>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CCurveChart;
class CPlotView;
class CSurgeChart;
class QComboBox;
class QDoubleSpinBox;
class QElapsedTimer;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimer;

// The "V/I Curve" dock: the part's plots, one tab each (the V/I curve, the surge), the
// readout under them, the buttons of the checks in ngspice that run in the background, and
// the message line. It keeps its own copy of the part it shows.
class CCurveDock : public QDockWidget {
    Q_OBJECT
public:
    explicit CCurveDock(QWidget* parent = nullptr);
    ~CCurveDock() override;

    // Shows this part; `identity` tells one part from another with equal values (the
    // document's part, the dialog's working copy). A different part or changed values
    // cancel the runs in progress; the same part again changes nothing.
    void ShowPart(const CMovObj& part, const void* identity, bool beingEdited = false);
    // Shows why there is no curve ("The library is empty.").
    void ShowNoPart(const QString& reason);
    // The library window whose part comes next (null for none). Each window keeps its own
    // runs, pinned curves and measured points while another is active, and shows them again,
    // without a new run, when it is active once more with the same part.
    void SetDocument(QObject* document);

    // What is on show.
    bool ShowsPlot() const;
    QString Reason() const;
    // The part shown: as the next save writes it and reads it back.
    const CMovObj* Part() const { return m_part ? &*m_part : nullptr; }
    CCurveTab* CurveTab() const { return m_pCurveTab; }
    CSurgeTab* SurgeTab() const { return m_pSurgeTab; }
    CSpreadTab* SpreadTab() const { return m_pSpreadTab; }
    CCurveChart* CurveChart() const { return m_pCurveTab->Chart(); }
    CSurgeChart* SurgeChart() const { return m_pSurgeTab->Chart(); }
    CPlotView* CurveView() const { return m_pCurveTab->View(); }
    CPlotView* SurgeView() const { return m_pSurgeTab->View(); }
    QTabWidget* Tabs() const { return m_pTabs; }
    QTableWidget* Readout() const { return m_pReadout; }
    // The readout row's value by its label; empty when there is no such row.
    QString ReadoutValue(const QString& label) const;
    // The table as tab-separated text, a row a line; Copy Table (Ctrl+C) puts it on the
    // clipboard.
    QString ReadoutText() const;
    void CopyReadout();
    // What Copy Table and Ctrl+C on a plot put on the clipboard: the tab's own figures where
    // it has them (the Monte Carlo spread, with a header line), else the table.
    QString FiguresText() const;
    void CopyFigures();
    QPushButton* SimulateButton() const { return m_pSimulate; }
    QPushButton* SurgeButton() const { return m_pSurge; }
    QPushButton* ExportButton() const { return m_pExport; }
    QString Message() const;
    bool IsSimulating() const { return m_pCurveTab->IsRunning(); }
    bool IsSurging() const { return m_pSurgeTab->IsRunning(); }
    const std::optional<DcSimulation>& DcResult() const { return m_pCurveTab->Result(); }
    // The corner shown in full (the worst clamp), and the whole bench result.
    const std::optional<SurgeCorner>& SurgeResult() const { return m_pSurgeTab->Result(); }
    const std::optional<::SurgeResult>& BenchResult() const { return m_pSurgeTab->BenchResult(); }

    // The Surge tab's choices.
    QWidget* BenchControls() const { return m_pSurgeTab->Controls(); }
    QComboBox* WaveChoice() const { return m_pSurgeTab->WaveChoice(); }
    QLineEdit* LevelField() const { return m_pSurgeTab->LevelField(); }
    QComboBox* LineChoice() const { return m_pSurgeTab->LineChoice(); }
    QDoubleSpinBox* PhaseField() const { return m_pSurgeTab->PhaseField(); }
    QComboBox* ImpedanceChoice() const { return m_pSurgeTab->ImpedanceChoice(); }
    QComboBox* ToleranceChoice() const { return m_pSurgeTab->ToleranceChoice(); }
    std::optional<SurgeSetup> SurgeSetupShown(QString* why = nullptr) const { return m_pSurgeTab->SetupShown(why); }

    // How ngspice is run (program, timeout).
    NgspiceOptions& SimulatorOptions() { return m_options; }

    // The button commands: a second press cancels the run in progress.
    void OnSimulate();
    void OnSurge();
    void OnExport();

    // Export of the plot on show (V/I or surge): the format follows the name's extension,
    // .png, .svg or .csv. The reason on failure, empty on success.
    QString ExportTo(const QString& path);

    // Compare: pin the shown curve (drawn on under the next part's), clear the pins;
    // measured points from a CSV of I,V pairs (the reason on failure, empty on success).
    bool PinCurve();
    void ClearPinned();
    QString LoadMeasured(const QString& path);
    void ClearMeasured();
    void OnLoadMeasured();
    std::function<QString()> promptMeasuredFile;
    QPushButton* PlotButton() const { return m_pPlotButton; }
    QMenu* PlotMenu() const { return m_pPlotMenu; }
    // Asks for the file to export to; empty when cancelled. Tests replace it.
    std::function<QString(const QString& suggested)> promptExportFile;

signals:
    // A run has ended, however it ended.
    void runFinished();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The current tab's own figures; empty where it has none or the part is not usable.
    QString OwnFiguresText() const;
    void AddTab(CDockTab* tab, const QString& label);
    CDockTab* CurrentTab() const;
    void Rebuild();
    void RedrawForMeasured();
    void FillReadout();
    void FitReadout();
    void CancelRuns(const QString& why);
    void UpdateButtons();
    void SetMessage(const QString& text, bool error = false);
    QString DefaultExportName() const;
    void RunStarted(const QString& message);
    void Tick();

    // What each library window keeps while another is active.
    struct Kept {
        std::optional<CMovObj> given;
        const void* identity = nullptr;
        std::vector<std::any> tabs;
    };
    std::map<const QObject*, Kept> m_kept;
    QObject* m_pDocument = nullptr;
    // A window's state is back: the part shown next is drawn even when it seems unchanged.
    bool m_bRestored = false;

    // The options ngspice runs with, shared by the tabs: declared before them.
    NgspiceOptions m_options;
    std::optional<CMovObj> m_given;  // as handed over, to tell a change
    std::optional<CMovObj> m_part;   // as the next save writes it: what is shown
    const void* m_pIdentity = nullptr;
    bool m_bBeingEdited = false;
    bool m_bUsable = false;
    bool m_bDirty = false;
    QString m_strReason;
    QString m_strLastExportDir;

    QStackedWidget* m_pStack;
    QLabel* m_pReason;
    QTabWidget* m_pTabs;
    CCurveTab* m_pCurveTab;
    CSurgeTab* m_pSurgeTab;
    CSpreadTab* m_pSpreadTab;
    std::vector<CDockTab*> m_tabs;
    QTableWidget* m_pReadout;
    QPushButton* m_pSimulate;
    QPushButton* m_pSurge;
    QPushButton* m_pExport;
    QLabel* m_pMessage;
    class QScrollArea* m_pMessageArea;
    QPushButton* m_pPlotButton;
    QMenu* m_pPlotMenu;
    QAction* m_pLogV;
    // While a run is on: how long it has taken, in the message line.
    QTimer* m_pTicker;
    std::unique_ptr<QElapsedTimer> m_runClock;
    QString m_strRunning;
};

// True when the two parts give the same model (and so the same curve and runs); the ratings
// only judge the runs.
bool SamePartValues(const CMovObj& a, const CMovObj& b);
