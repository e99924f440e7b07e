#pragma once

#include "MovObj.h"
#include "Ngspice.h"

#include <QFutureWatcher>
#include <QString>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <any>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class CPlotView;
class QChart;

// A label and its value, as the readout under the plot shows them.
using ReadoutRows = std::vector<std::pair<QString, QString>>;

// One tab of the "V/I Curve" dock: a plot of the part shown and, where it has one, the
// check in ngspice behind it, run in the background. The dock holds the part, the readout,
// the buttons and the message line; each tab keeps its own copy of the part and its own
// results.
class CDockTab : public QWidget {
    Q_OBJECT
public:
    CDockTab(NgspiceOptions& options, QWidget* parent);
    ~CDockTab() override;

    // The part to draw, null for none. otherPart: another part or changed values, which
    // drop this tab's results (the dock has cancelled the run already).
    virtual void SetPart(const CMovObj* part, bool otherPart) = 0;
    // Draws the part set; title names it.
    virtual void Draw(const QString& title, bool beingEdited) = 0;
    // This tab's rows of the readout, of a part that can be drawn.
    virtual void AddReadout(ReadoutRows& rows) const = 0;
    // The plot on show, for export and the part sheet.
    virtual CPlotView* View() const = 0;
    // Whether there is anything to export, and the export of it: the format follows the
    // name's extension. The reason on failure, empty on success.
    virtual bool CanExport() const = 0;
    virtual QString ExportTo(const QString& path) = 0;
    // The tab's own figures as tab-separated text with a header line, which Copy puts on the
    // clipboard from its plot; empty where the readout's rows are the figures.
    virtual QString FiguresText() const { return {}; }
    // Ends the suggested export name ("-surge"); empty for none.
    virtual QString ExportSuffix() const { return {}; }
    // The run's name in messages ("Surge").
    virtual QString RunName() const = 0;
    // What a library window keeps of this tab while another one is active: its results,
    // pinned curves, measured points. Restoring an empty state starts afresh; the part set
    // next decides whether the results still hold.
    virtual std::any KeepState() const = 0;
    virtual void RestoreState(const std::any& state) = 0;

    bool IsRunning() const { return m_job.running(); }
    // How far the run in progress has come ("412 of 1000 samples"); empty where it cannot tell.
    virtual QString RunProgress() const { return {}; }
    // Cancels the run, if any; true when there was one.
    bool CancelRun();
    // A second press: stops the run and says so; true when there was one.
    bool StopRun();

signals:
    void message(const QString& text, bool error);
    // A run has begun; message says what it does.
    void runStarted(const QString& message);
    // A run has ended, however it ended.
    void runEnded();
    // A run's result is in: the tab wants to be the one on show.
    void wantsShown();
    // The rows of the readout have changed outside a run.
    void readoutChanged();

protected:
    // simulate(options) runs on a worker thread; finished(result) takes its result back on
    // this one while the run is still this tab's.
    template <typename Simulate, typename Finished>
    void StartRun(Simulate simulate, Finished finished, const QString& what);
    // A run that gave no result: stopped, or failed for ngspice's reason.
    void ShowRunFailure(const NgspiceRun& run, const QString& failed);
    // The run has ended: its job is over.
    void EndRun() { m_job = {}; }

private:
    // A run in progress; its result is taken only while the id is still this one.
    struct Job {
        std::shared_ptr<std::atomic<bool>> cancel;
        quint64 id = 0;
        bool running() const { return cancel != nullptr; }
    };
    NgspiceOptions& m_options;
    quint64 m_nNextRun = 1;
    Job m_job;
};

template <typename Simulate, typename Finished>
void CDockTab::StartRun(Simulate simulate, Finished finished, const QString& what)
{
    using Result = decltype(simulate(std::declval<const NgspiceOptions&>()));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    NgspiceOptions options = m_options;
    options.cancel = cancel.get();
    const quint64 id = m_nNextRun++;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, finished] {
        watcher->deleteLater();
        if (id == m_job.id && m_job.running())
            finished(watcher->result());
    });
    // The task keeps the flag alive for as long as ngspice may look at it.
    watcher->setFuture(QtConcurrent::run([simulate, options, cancel] { return simulate(options); }));
    m_job = {cancel, id};
    emit runStarted(what);
}

// The part's name as shown.
QString PartName(const CMovObj& part);
// A chart in a plot view, as the tabs show them.
CPlotView* MakePlotView(QChart* chart, QWidget* parent);
