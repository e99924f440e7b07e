#include "CurveDock.h"

#include "CurveChart.h"
#include "CurveExport.h"
#include "Messages.h"
#include "ModelCurve.h"
#include "PartColumns.h"

#include <QChartView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <utility>

namespace {

const QString kSimulate = QStringLiteral("&Simulate");
const QString kSurge = QStringLiteral("S&urge 8/20");
const QString kStop = QStringLiteral("S&top");

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

QString Percent(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    return QString::asprintf("%+.2f %%", value);
}

QString PartName(const CMovObj& part) { return QString::fromLatin1(part.m_strName.data(), static_cast<qsizetype>(part.m_strName.size())); }

// A reason as a sentence.
QString Sentence(const std::string& text)
{
    QString s = QString::fromStdString(text);
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    if (!s.endsWith(QLatin1Char('.')))
        s += QLatin1Char('.');
    return s;
}

QChartView* MakeView(QChart* chart, QWidget* parent)
{
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(260, 180);
    return view;
}

}  // namespace

bool SamePartValues(const CMovObj& a, const CMovObj& b)
{
    if (a.m_strName != b.m_strName)
        return false;
    // Every number given; the derived ones follow from them.
    for (const PartColumn& column : PartColumns()) {
        if (!column.input)
            continue;
        if (column.real && !SameNumber(a.*column.real, b.*column.real))
            return false;
        if (column.integer && a.*column.integer != b.*column.integer)
            return false;
    }
    return true;
}

CCurveDock::CCurveDock(QWidget* parent) : QDockWidget(QStringLiteral("V/I Curve"), parent)
{
    setObjectName(QStringLiteral("curveDock"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    m_pStack = new QStackedWidget(body);
    m_pReason = new QLabel(m_pStack);
    m_pReason->setObjectName(QStringLiteral("reason"));
    m_pReason->setAlignment(Qt::AlignCenter);
    m_pReason->setWordWrap(true);
    m_pReason->setTextFormat(Qt::PlainText);
    m_pReason->setMargin(12);
    m_pStack->addWidget(m_pReason);

    m_pTabs = new QTabWidget(m_pStack);
    m_pCurveChart = new CCurveChart;
    m_pSurgeChart = new CSurgeChart;
    m_pCurveView = MakeView(m_pCurveChart, m_pTabs);
    m_pSurgeView = MakeView(m_pSurgeChart, m_pTabs);
    m_pTabs->addTab(m_pCurveView, QStringLiteral("V/I curve"));
    m_pTabs->addTab(m_pSurgeView, QStringLiteral("Surge 8/20"));
    m_pStack->addWidget(m_pTabs);
    layout->addWidget(m_pStack, 1);

    m_pReadout = new QTableWidget(0, 2, body);
    m_pReadout->setObjectName(QStringLiteral("readout"));
    m_pReadout->horizontalHeader()->hide();
    m_pReadout->verticalHeader()->hide();
    m_pReadout->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_pReadout->horizontalHeader()->setStretchLastSection(true);
    m_pReadout->verticalHeader()->setDefaultSectionSize(m_pReadout->fontMetrics().height() + 4);
    m_pReadout->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pReadout->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pReadout->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pReadout->setWordWrap(false);
    layout->addWidget(m_pReadout);

    auto* buttons = new QHBoxLayout;
    m_pSimulate = new QPushButton(kSimulate, body);
    m_pSimulate->setObjectName(QStringLiteral("simulate"));
    m_pSimulate->setToolTip(QStringLiteral("Sweep the part's block in ngspice and draw the points over the model curve"));
    m_pSurge = new QPushButton(kSurge, body);
    m_pSurge->setObjectName(QStringLiteral("surge"));
    m_pSurge->setToolTip(QStringLiteral("Drive an 8/20 \u00b5s current pulse of peak I2 through the part in ngspice"));
    m_pExport = new QPushButton(QStringLiteral("E&xport..."), body);
    m_pExport->setObjectName(QStringLiteral("export"));
    m_pExport->setToolTip(QStringLiteral("Save the plot as PNG or SVG, or its points as CSV"));
    for (QPushButton* button : {m_pSimulate, m_pSurge, m_pExport})
        button->setStatusTip(button->toolTip());
    buttons->addWidget(m_pSimulate);
    buttons->addWidget(m_pSurge);
    buttons->addStretch(1);
    buttons->addWidget(m_pExport);
    layout->addLayout(buttons);

    m_pMessage = new QLabel(body);
    m_pMessage->setObjectName(QStringLiteral("message"));
    m_pMessage->setWordWrap(true);
    m_pMessage->setTextFormat(Qt::PlainText);
    m_pMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_pMessage);
    setWidget(body);

    connect(m_pSimulate, &QPushButton::clicked, this, &CCurveDock::OnSimulate);
    connect(m_pSurge, &QPushButton::clicked, this, &CCurveDock::OnSurge);
    connect(m_pExport, &QPushButton::clicked, this, &CCurveDock::OnExport);

    ShowNoPart(QStringLiteral("No library is open."));
}

CCurveDock::~CCurveDock()
{
    // The runs hold their own copies; killing ngspice is all that is left to do.
    if (m_dc.cancel)
        m_dc.cancel->store(true);
    if (m_surge.cancel)
        m_surge.cancel->store(true);
}

void CCurveDock::ShowPart(const CMovObj& part, const void* identity, bool beingEdited)
{
    if (m_part && identity == m_pIdentity && SamePartValues(*m_part, part) && beingEdited == m_bBeingEdited)
        return;
    const bool otherPart = !m_part || identity != m_pIdentity || !SamePartValues(*m_part, part);
    m_part = part;
    m_pIdentity = identity;
    m_bBeingEdited = beingEdited;
    if (otherPart) {
        CancelRuns(QStringLiteral("stopped: the part changed"));
        m_dcResult.reset();
        m_surgeResult.reset();
    }
    Rebuild();
}

void CCurveDock::ShowNoPart(const QString& reason)
{
    if (!m_part && reason == m_strReason && m_pStack->currentWidget() == m_pReason)
        return;
    CancelRuns(QStringLiteral("stopped: no part is shown"));
    m_part.reset();
    m_pIdentity = nullptr;
    m_bBeingEdited = false;
    m_dcResult.reset();
    m_surgeResult.reset();
    m_strReason = reason;
    Rebuild();
}

bool CCurveDock::ShowsPlot() const { return m_pStack->currentWidget() == m_pTabs; }

QString CCurveDock::Reason() const { return ShowsPlot() ? QString() : m_pReason->text(); }

QString CCurveDock::Message() const { return m_pMessage->text(); }

void CCurveDock::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    if (m_bDirty)
        Rebuild();
}

void CCurveDock::Rebuild()
{
    // A hidden dock draws when it is shown again.
    m_bDirty = !isVisible();
    m_bUsable = false;
    if (!m_part) {
        m_pReason->setText(m_strReason);
        m_pStack->setCurrentWidget(m_pReason);
        FillReadout();
        UpdateButtons();
        return;
    }
    if (m_bDirty) {
        UpdateButtons();
        return;
    }
    const CMovObj& part = *m_part;
    const ModelCurve curve(part);
    QString title = PartName(part);
    if (m_bBeingEdited)
        title += QStringLiteral(" (being edited)");
    QString reason;
    CurvePlotData data;
    if (!curve.Usable()) {
        reason = Sentence(curve.Unusable());
    } else {
        data = MakeCurvePlotData(curve);
        if (data.model.empty())
            reason = QStringLiteral("The model's law has no solution in the plotted range: it ends at %1.")
                         .arg(FormatSi(curve.LimitCurrent().value_or(0), QStringLiteral("A")));
    }
    if (!reason.isEmpty()) {
        m_strReason = title + QStringLiteral("\n\n") + reason;
        m_pReason->setText(m_strReason);
        m_pStack->setCurrentWidget(m_pReason);
        FillReadout();
        UpdateButtons();
        return;
    }
    m_bUsable = true;
    m_pCurveChart->SetData(data, title);
    if (m_dcResult)
        m_pCurveChart->SetSimulated(m_dcResult->points);
    if (m_surgeResult)
        m_pSurgeChart->SetSamples(m_surgeResult->samples, SurgeTitle());
    else
        m_pSurgeChart->Clear(title + QStringLiteral(": press Surge 8/20"));
    m_pStack->setCurrentWidget(m_pTabs);
    FillReadout();
    UpdateButtons();
}

void CCurveDock::FillReadout()
{
    std::vector<std::pair<QString, QString>> rows;
    if (m_part && m_bUsable) {
        const CMovObj& part = *m_part;
        const ModelCurve curve(part);
        const CurveReadout r = MakeReadout(curve, part);
        const QString v = QStringLiteral("V");
        rows.emplace_back(QStringLiteral("Model V at I1"), QStringLiteral("%1 at %2 (%3 from %4)")
                                                               .arg(FormatSi(r.vAtI1, v, 4), FormatSi(part.m_dI1, QStringLiteral("A")),
                                                                    Percent(r.deviationI1), FormatSi(part.m_dV1, v, 4)));
        rows.emplace_back(QStringLiteral("Model V at I2"), QStringLiteral("%1 at %2 (%3 from %4)")
                                                               .arg(FormatSi(r.vAtI2, v, 4), FormatSi(part.m_dI2, QStringLiteral("A")),
                                                                    Percent(r.deviationI2), FormatSi(part.m_dV2, v, 4)));
        rows.emplace_back(QStringLiteral("N (alpha)"), QStringLiteral("%1 (%2)").arg(r.n).arg(r.alpha, 0, 'f', 3));
        rows.emplace_back(QStringLiteral("Limit of the law"),
                          r.limit ? FormatSi(*r.limit, QStringLiteral("A")) : QStringLiteral("none"));
        if (m_dcResult) {
            rows.emplace_back(QStringLiteral("ngspice V at I1"), FormatSi(m_dcResult->vAtI1, v, 4));
            rows.emplace_back(QStringLiteral("ngspice V at I2"), FormatSi(m_dcResult->vAtI2, v, 4));
            rows.emplace_back(QStringLiteral("Largest deviation"),
                              QString::asprintf("%.3f %% (ngspice from model)", m_dcResult->maxDeviation));
        }
        if (m_surgeResult) {
            rows.emplace_back(QStringLiteral("Surge peak current"), FormatSi(m_surgeResult->peakCurrent, QStringLiteral("A")));
            rows.emplace_back(QStringLiteral("Peak clamping voltage"), FormatSi(m_surgeResult->peakVoltage, v, 4));
            rows.emplace_back(QStringLiteral("Energy absorbed"), FormatSi(m_surgeResult->energy, QStringLiteral("J")));
        }
    }
    m_pReadout->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        m_pReadout->setItem(i, 0, new QTableWidgetItem(rows[static_cast<std::size_t>(i)].first));
        m_pReadout->setItem(i, 1, new QTableWidgetItem(rows[static_cast<std::size_t>(i)].second));
    }
    m_pReadout->setVisible(!rows.empty());
    const int rowHeight = m_pReadout->verticalHeader()->defaultSectionSize();
    m_pReadout->setFixedHeight(static_cast<int>(rows.size()) * rowHeight + 2 * m_pReadout->frameWidth());
}

QString CCurveDock::ReadoutValue(const QString& label) const
{
    for (int i = 0; i < m_pReadout->rowCount(); ++i)
        if (m_pReadout->item(i, 0) && m_pReadout->item(i, 0)->text() == label)
            return m_pReadout->item(i, 1)->text();
    return {};
}

void CCurveDock::UpdateButtons()
{
    m_pSimulate->setText(m_dc.running() ? kStop : kSimulate);
    m_pSurge->setText(m_surge.running() ? kStop : kSurge);
    m_pSimulate->setEnabled(m_dc.running() || (m_part && m_bUsable));
    m_pSurge->setEnabled(m_surge.running() || (m_part && m_bUsable));
    m_pExport->setEnabled(m_part && m_bUsable);
}

void CCurveDock::SetMessage(const QString& text, bool error)
{
    m_pMessage->setText(text);
    m_pMessage->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
}

bool CCurveDock::Cancel(Job& job)
{
    if (!job.running())
        return false;
    job.cancel->store(true);
    job = {};
    return true;
}

void CCurveDock::CancelRuns(const QString& why)
{
    QStringList stopped;
    if (Cancel(m_dc))
        stopped << QStringLiteral("Simulation");
    if (Cancel(m_surge))
        stopped << QStringLiteral("Surge");
    if (!stopped.isEmpty()) {
        SetMessage(stopped.join(QStringLiteral(" and ")) + QLatin1Char(' ') + why + QLatin1Char('.'));
        UpdateButtons();
        emit runFinished();
    }
}

bool CCurveDock::StopRun(Job& job, const QString& what)
{
    if (!Cancel(job))
        return false;
    SetMessage(what + QStringLiteral(" stopped."));
    UpdateButtons();
    emit runFinished();
    return true;
}

template <typename Simulate, typename Finished>
void CCurveDock::StartRun(Job& job, Simulate simulate, Finished finished, const QString& message)
{
    using Result = decltype(simulate(std::declval<const NgspiceOptions&>()));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    NgspiceOptions options = m_options;
    options.cancel = cancel.get();
    const quint64 id = m_nNextRun++;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, &job, finished] {
        watcher->deleteLater();
        if (id == job.id && job.running())
            (this->*finished)(watcher->result());
    });
    // The task keeps the flag alive for as long as ngspice may look at it.
    watcher->setFuture(QtConcurrent::run([simulate, options, cancel] { return simulate(options); }));
    job = {cancel, id};
    SetMessage(message);
    UpdateButtons();
}

void CCurveDock::ShowRunFailure(const NgspiceRun& run, const QString& what, const QString& failed)
{
    if (run.status == NgspiceRun::Status::Cancelled)
        SetMessage(what + QStringLiteral(" stopped."));
    else
        SetMessage(failed + QString::fromStdString(run.message), true);
}

void CCurveDock::OnSimulate()
{
    if (StopRun(m_dc, QStringLiteral("Simulation")) || !m_part || !m_bUsable)
        return;
    const CMovObj part = *m_part;
    StartRun(
        m_dc, [part](const NgspiceOptions& options) { return SimulateDc(part, options); }, &CCurveDock::DcFinished,
        QStringLiteral("Simulating in ngspice... (Stop cancels)"));
}

void CCurveDock::DcFinished(const DcSimulation& result)
{
    m_dc = {};
    if (result.run.ok()) {
        m_dcResult = result;
        m_pCurveChart->SetSimulated(result.points);
        m_pTabs->setCurrentWidget(m_pCurveView);
        SetMessage(QStringLiteral("ngspice: %1 points; the largest deviation from the model is %2 %.")
                       .arg(result.points.size())
                       .arg(result.maxDeviation, 0, 'f', 3));
    } else {
        ShowRunFailure(result.run, QStringLiteral("Simulation"), QStringLiteral("Simulate failed: "));
    }
    FillReadout();
    UpdateButtons();
    emit runFinished();
}

void CCurveDock::OnSurge()
{
    if (StopRun(m_surge, QStringLiteral("Surge")) || !m_part || !m_bUsable)
        return;
    const CMovObj part = *m_part;
    // The pulse's peak is the high point's current as the block states it.
    const double peak = SurgePeak(part);
    StartRun(
        m_surge, [part, peak](const NgspiceOptions& options) { return SimulateSurge(part, peak, options); },
        &CCurveDock::SurgeFinished, QStringLiteral("Running the 8/20 surge in ngspice... (Stop cancels)"));
}

void CCurveDock::SurgeFinished(const SurgeSimulation& result)
{
    m_surge = {};
    if (result.run.ok()) {
        m_surgeResult = result;
        m_pSurgeChart->SetSamples(result.samples, SurgeTitle());
        m_pTabs->setCurrentWidget(m_pSurgeView);
        SetMessage(QStringLiteral("Surge: peak clamping voltage %1, energy %2.")
                       .arg(FormatSi(result.peakVoltage, QStringLiteral("V"), 4), FormatSi(result.energy, QStringLiteral("J"))));
    } else {
        ShowRunFailure(result.run, QStringLiteral("Surge"), QStringLiteral("Surge 8/20 failed: "));
    }
    FillReadout();
    UpdateButtons();
    emit runFinished();
}

QString CCurveDock::SurgeTitle() const
{
    QString title = m_part ? PartName(*m_part) : QString();
    if (m_surgeResult)
        title += QStringLiteral(": 8/20 \u00b5s, %1; peak %2, %3")
                     .arg(FormatSi(m_surgeResult->peakCurrent, QStringLiteral("A")),
                          FormatSi(m_surgeResult->peakVoltage, QStringLiteral("V"), 4),
                          FormatSi(m_surgeResult->energy, QStringLiteral("J")));
    return title;
}

QString CCurveDock::DefaultExportName() const
{
    QString name = m_part ? PartName(*m_part) : QString();
    // The part name may hold anything; the file name keeps the harmless characters.
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    if (name.isEmpty())
        name = QStringLiteral("curve");
    if (m_pTabs->currentWidget() == m_pSurgeView)
        name += QStringLiteral("-surge");
    const QString dir = m_strLastExportDir.isEmpty() ? QDir::homePath() : m_strLastExportDir;
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

void CCurveDock::OnExport()
{
    if (!ShowsPlot())
        return;
    QString path;
    if (promptExportFile) {
        path = promptExportFile(DefaultExportName());
    } else {
        const QStringList filters = {QStringLiteral("PNG image (*.png)"), QStringLiteral("SVG drawing (*.svg)"),
                                     QStringLiteral("CSV points (*.csv)")};
        QString selected = filters[0];
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Plot"), DefaultExportName(),
                                            filters.join(QStringLiteral(";;")), &selected);
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (!path.isEmpty() && suffix != u"png" && suffix != u"svg" && suffix != u"csv")
            path += selected.contains(u"svg") ? QStringLiteral(".svg")
                    : selected.contains(u"csv") ? QStringLiteral(".csv") : QStringLiteral(".png");
    }
    if (path.isEmpty())
        return;
    if (const QString error = ExportTo(path); !error.isEmpty()) {
        ShowErrorMessage(error);
        return;
    }
    m_strLastExportDir = QFileInfo(path).absolutePath();
    SetMessage(QStringLiteral("Exported to %1.").arg(QDir::toNativeSeparators(path)));
}

QString CCurveDock::ExportTo(const QString& path)
{
    if (!ShowsPlot())
        return QStringLiteral("There is no plot to export.");
    const bool surge = m_pTabs->currentWidget() == m_pSurgeView;
    if (surge && !m_surgeResult)
        return QStringLiteral("There is no surge to export yet: press Surge 8/20 first.");
    QChartView& view = surge ? *m_pSurgeView : *m_pCurveView;
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString why;
    if (suffix == u"png")
        why = SaveChartPng(view, path);
    else if (suffix == u"svg")
        why = SaveChartSvg(view, path, view.chart()->title());
    else if (suffix == u"csv")
        why = SaveTextFile(path, surge ? SurgeCsv(m_surgeResult->samples)
                                       : CurveCsv(m_pCurveChart->Data(), m_pCurveChart->Simulated()));
    else
        return QStringLiteral("Cannot export to %1: the name must end in .png, .svg or .csv.")
            .arg(QDir::toNativeSeparators(path));
    if (!why.isEmpty())
        return FileErrorMessage(QStringLiteral("Cannot export to"), path, why);
    return {};
}
