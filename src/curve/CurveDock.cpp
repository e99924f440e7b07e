#include "CurveDock.h"

#include "CurveChart.h"
#include "FoldingChoices.h"
#include "Messages.h"
#include "PartColumns.h"
#include "PlotView.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Button texts that UpdateButtons swaps while a run is going. The letter after the ampersand is
// the Alt key, so it has to stay clear of the other keys used in the dock.
const QString kSimulate = QStringLiteral("&Simulate");
const QString kSurge = QStringLiteral("S&urge");
const QString kStop = QStringLiteral("S&top");

// NaN never equals itself, so a plain comparison would take a part with a NaN field for a changed
// one at each call, and ShowPart would then cancel its runs and drop its results every time.
bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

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
    m_pCurveTab = new CCurveTab(m_options, m_pTabs);
    m_pSurgeTab = new CSurgeTab(m_options, m_pTabs);
    AddTab(m_pCurveTab, QStringLiteral("V/I curve"));
    AddTab(m_pSurgeTab, QStringLiteral("Surge"));
    m_pSpreadTab = new CSpreadTab(m_options, m_pTabs);
    AddTab(m_pSpreadTab, QStringLiteral("Monte Carlo"));
    // The Surge tab's run draws the samples this tab asks for, and hands them over.
    m_pSurgeTab->sampleRequest = [this](QString* why) { return m_pSpreadTab->Request(why); };
    connect(m_pSurgeTab, &CSurgeTab::samplesRan, this, [this](const SpreadRun& run) {
        m_pSpreadTab->SetRun(run);
        m_pTabs->setCurrentWidget(m_pSpreadTab);
    });
    // Folded or open choices change what the table may take.
    for (CFoldingChoices* fold : {m_pSurgeTab->ChoicesFold(), m_pSpreadTab->ChoicesFold()})
        connect(fold, &CFoldingChoices::foldedChanged, this, [this] { QTimer::singleShot(0, this, &CCurveDock::FitReadout); });
    m_pStack->addWidget(m_pTabs);
    layout->addWidget(m_pStack, 1);

    // The readout scrolls rather than squeeze the plot or push the main window past the
    // screen's edge.
    m_pReadout = new QTableWidget(0, 2, body);
    m_pReadout->setObjectName(QStringLiteral("readout"));
    m_pReadout->horizontalHeader()->hide();
    m_pReadout->verticalHeader()->hide();
    m_pReadout->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_pReadout->horizontalHeader()->setStretchLastSection(true);
    m_pReadout->verticalHeader()->setDefaultSectionSize(m_pReadout->fontMetrics().height() + 4);
    m_pReadout->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Read-only figures: Tab goes on to the buttons, the arrows move between the cells.
    m_pReadout->setTabKeyNavigation(false);
    m_pReadout->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pReadout->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pReadout->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A value too long for its column wraps; nothing is ever cut to "...".
    m_pReadout->setWordWrap(true);
    m_pReadout->setTextElideMode(Qt::ElideNone);
    m_pReadout->viewport()->installEventFilter(this);
    connect(m_pReadout->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { QTimer::singleShot(0, this, &CCurveDock::FitReadout); });
    layout->addWidget(m_pReadout);
    // Ctrl+C on the table copies the table; on a plot, the plot's figures: the table, or the
    // Monte Carlo spread.
    for (QWidget* on : {static_cast<QWidget*>(m_pReadout), static_cast<QWidget*>(CurveView()), static_cast<QWidget*>(SurgeView()),
                        static_cast<QWidget*>(m_pSpreadTab->View())}) {
        auto* copy = new QAction(on);
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (on == m_pReadout)
            connect(copy, &QAction::triggered, this, &CCurveDock::CopyReadout);
        else
            connect(copy, &QAction::triggered, this, &CCurveDock::CopyFigures);
        on->addAction(copy);
    }

    auto* buttons = new QHBoxLayout;
    m_pSimulate = new QPushButton(kSimulate, body);
    m_pSimulate->setObjectName(QStringLiteral("simulate"));
    m_pSimulate->setToolTip(QStringLiteral("Sweep the part's block in ngspice and draw the points over the model curve"));
    m_pSurge = new QPushButton(kSurge, body);
    m_pSurge->setObjectName(QStringLiteral("surge"));
    m_pSurge->setToolTip(QStringLiteral("Put the part through the chosen surge generator in ngspice"));
    m_pExport = new QPushButton(QStringLiteral("E&xport..."), body);
    m_pExport->setObjectName(QStringLiteral("export"));
    m_pExport->setToolTip(QStringLiteral("Save the plot as PNG or SVG, or its points as CSV"));
    for (QPushButton* button : {m_pSimulate, m_pSurge, m_pExport})
        button->setStatusTip(button->toolTip());
    m_pPlotButton = new QPushButton(QStringLiteral("Plot"), body);
    m_pPlotButton->setObjectName(QStringLiteral("plot"));
    m_pPlotButton->setToolTip(QStringLiteral("Compare curves, measured points, the voltage axis's scale, the whole plot"));
    m_pPlotButton->setStatusTip(m_pPlotButton->toolTip());
    m_pPlotMenu = new QMenu(m_pPlotButton);
    QAction* pin = m_pPlotMenu->addAction(QStringLiteral("&Pin This Curve"), this, [this] { PinCurve(); });
    pin->setStatusTip(QStringLiteral("Keep the curve on the plot, by name, while other parts are drawn over it"));
    m_pPlotMenu->addAction(QStringLiteral("&Clear Pinned Curves"), this, &CCurveDock::ClearPinned);
    m_pPlotMenu->addSeparator();
    m_pPlotMenu->addAction(QStringLiteral("&Measured Points..."), this, &CCurveDock::OnLoadMeasured)
        ->setStatusTip(QStringLiteral("Draw I,V pairs from a CSV file over the curve, with the model's largest deviation"));
    m_pPlotMenu->addAction(QStringLiteral("Clear Measured P&oints"), this, &CCurveDock::ClearMeasured);
    m_pPlotMenu->addSeparator();
    m_pLogV = m_pPlotMenu->addAction(QStringLiteral("&Logarithmic Voltage Axis"));
    m_pLogV->setCheckable(true);
    connect(m_pLogV, &QAction::toggled, m_pCurveTab, &CCurveTab::SetLogVoltage);
    m_pPlotMenu->addAction(QStringLiteral("&Whole Plot\tHome"), this, [this] {
        for (CDockTab* tab : m_tabs)
            tab->View()->ResetZoom();
    });
    // The zoom history and the cursors are the plot's on show.
    QAction* back = m_pPlotMenu->addAction(QStringLiteral("Zoom Bac&k\tAlt+Left"), this, [this] { CurrentTab()->View()->Back(); });
    back->setStatusTip(QStringLiteral("Go back to the zoom before the last zoom, pan or Whole Plot"));
    QAction* forward = m_pPlotMenu->addAction(QStringLiteral("Zoom &Forward\tAlt+Right"), this, [this] { CurrentTab()->View()->Forward(); });
    forward->setStatusTip(QStringLiteral("Go forward again to the zoom gone back from"));
    m_pPlotMenu->addSeparator();
    QAction* cursorA = m_pPlotMenu->addAction(QStringLiteral("Set Cursor &A Here\tClick"), this, [this] {
        if (const std::optional<QPointF> at = CurrentTab()->View()->MenuPoint())
            CurrentTab()->View()->SetCursorAt(0, *at);
    });
    QAction* cursorB = m_pPlotMenu->addAction(QStringLiteral("Set Cursor &B Here\tShift+Click"), this, [this] {
        if (const std::optional<QPointF> at = CurrentTab()->View()->MenuPoint())
            CurrentTab()->View()->SetCursorAt(1, *at);
    });
    QAction* clearCursors = m_pPlotMenu->addAction(QStringLiteral("Clear Curso&rs\tEsc"), this, [this] { CurrentTab()->View()->ClearCursors(); });
    for (QAction* cursor : {cursorA, cursorB})
        cursor->setStatusTip(QStringLiteral("Read the curve under the mouse into the table; with both cursors set, the table has B - A"));
    connect(m_pPlotMenu, &QMenu::aboutToShow, this, [=, this] {
        const CPlotView* view = CurrentTab()->View();
        back->setEnabled(view->CanGoBack());
        forward->setEnabled(view->CanGoForward());
        cursorA->setEnabled(view->MenuPoint().has_value());
        cursorB->setEnabled(view->MenuPoint().has_value());
        clearCursors->setEnabled(view->HasCursors());
    });
    // The point the menu was opened at lasts until its action has run.
    connect(m_pPlotMenu, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            for (CDockTab* tab : m_tabs)
                tab->View()->SetMenuPoint(std::nullopt);
        });
    });
    m_pPlotMenu->addSeparator();
    m_pPlotMenu->addAction(QStringLiteral("Cop&y Table\tCtrl+C"), this, &CCurveDock::CopyFigures)
        ->setStatusTip(QStringLiteral("Put the table under the plot (on the Monte Carlo tab its spread) on the clipboard, "
                                      "tab-separated, for a spreadsheet"));
    m_pPlotButton->setMenu(m_pPlotMenu);
    // The same menu at the mouse on either plot.
    for (CDockTab* tab : m_tabs) {
        tab->View()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tab->View(), &QWidget::customContextMenuRequested, this,
                [this, tab](const QPoint& at) {
                    tab->View()->SetMenuPoint(QPointF(at));
                    m_pPlotMenu->popup(tab->View()->mapToGlobal(at));
                });
        connect(tab->View(), &CPlotView::cursorsChanged, this, &CCurveDock::FillReadout);
    }
    buttons->addWidget(m_pSimulate);
    buttons->addWidget(m_pSurge);
    buttons->addStretch(1);
    buttons->addWidget(m_pPlotButton);
    buttons->addWidget(m_pExport);
    layout->addLayout(buttons);

    // A long message scrolls in at most three lines rather than take the plot's room.
    m_pMessageArea = new QScrollArea(body);
    m_pMessageArea->setFrameShape(QFrame::NoFrame);
    m_pMessageArea->setWidgetResizable(true);
    m_pMessageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pMessageArea->viewport()->setAutoFillBackground(false);
    m_pMessage = new QLabel(m_pMessageArea);
    m_pMessage->setObjectName(QStringLiteral("message"));
    m_pMessage->setWordWrap(true);
    m_pMessage->setTextFormat(Qt::PlainText);
    m_pMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pMessageArea->setWidget(m_pMessage);
    m_pMessageArea->setMaximumHeight(3 * m_pMessage->fontMetrics().lineSpacing() + 2);
    layout->addWidget(m_pMessageArea);
    setWidget(body);

    connect(m_pTabs, &QTabWidget::currentChanged, this, [this] {
        UpdateButtons();
        FillReadout();
    });
    m_pTicker = new QTimer(this);
    m_pTicker->setInterval(100);
    connect(m_pTicker, &QTimer::timeout, this, &CCurveDock::Tick);
    connect(m_pSimulate, &QPushButton::clicked, this, &CCurveDock::OnSimulate);
    connect(m_pSurge, &QPushButton::clicked, this, &CCurveDock::OnSurge);
    connect(m_pExport, &QPushButton::clicked, this, &CCurveDock::OnExport);

    ShowNoPart(QStringLiteral("No library is open."));
}

CCurveDock::~CCurveDock() = default;

void CCurveDock::AddTab(CDockTab* tab, const QString& label)
{
    m_tabs.push_back(tab);
    m_pTabs->addTab(tab, label);
    connect(tab, &CDockTab::message, this, &CCurveDock::SetMessage);
    connect(tab, &CDockTab::runStarted, this, &CCurveDock::RunStarted);
    connect(tab, &CDockTab::runEnded, this, [this] {
        FillReadout();
        UpdateButtons();
        emit runFinished();
    });
    connect(tab, &CDockTab::wantsShown, this, [this, tab] { m_pTabs->setCurrentWidget(tab); });
    connect(tab, &CDockTab::readoutChanged, this, &CCurveDock::FillReadout);
}

CDockTab* CCurveDock::CurrentTab() const { return static_cast<CDockTab*>(m_pTabs->currentWidget()); }

void CCurveDock::ShowPart(const CMovObj& part, const void* identity, bool beingEdited)
{
    // The ratings change no run, only the verdict on it.
    const auto sameRatings = [&] {
        for (const PartColumn& column : PartColumns())
            if (column.rating && (*m_given).*column.rating != part.*column.rating)
                return false;
        return true;
    };
    if (m_given && identity == m_pIdentity && SamePartValues(*m_given, part) && beingEdited == m_bBeingEdited &&
        sameRatings() && !m_bRestored)
        return;
    m_bRestored = false;
    const bool otherPart = !m_given || identity != m_pIdentity || !SamePartValues(*m_given, part);
    m_given = part;
    // Every figure, run and export is of the part as the next save writes it: what the
    // file will hold, and what movlib and the other programs will read.
    m_part = AsWritten(part);
    m_pIdentity = identity;
    m_bBeingEdited = beingEdited;
    if (otherPart) {
        // The line speaks of what is shown: nothing of the last part's runs.
        SetMessage({});
        CancelRuns(QStringLiteral("stopped: the part changed"));
    }
    for (CDockTab* tab : m_tabs)
        tab->SetPart(&*m_part, otherPart);
    Rebuild();
}

void CCurveDock::SetDocument(QObject* document)
{
    if (document == m_pDocument)
        return;
    CancelRuns(QStringLiteral("stopped: another library window is active"));
    // The line speaks of the window shown now.
    SetMessage({});
    if (m_pDocument) {
        Kept& kept = m_kept[m_pDocument];
        kept.given = m_given;
        kept.identity = m_pIdentity;
        kept.tabs.clear();
        for (const CDockTab* tab : m_tabs)
            kept.tabs.push_back(tab->KeepState());
    }
    if (document && !m_kept.count(document))
        connect(document, &QObject::destroyed, this, [this, document] {
            m_kept.erase(document);
            if (m_pDocument == document)
                m_pDocument = nullptr;
        });
    m_pDocument = document;
    const auto it = m_kept.find(document);
    const bool known = document && it != m_kept.end();
    for (std::size_t k = 0; k < m_tabs.size(); ++k)
        m_tabs[k]->RestoreState(known && k < it->second.tabs.size() ? it->second.tabs[k] : std::any());
    m_given = known ? it->second.given : std::nullopt;
    m_pIdentity = known ? it->second.identity : nullptr;
    if (document && !known)
        m_kept[document];  // watched from now on
    m_bRestored = true;
}

void CCurveDock::ShowNoPart(const QString& reason)
{
    if (!m_part && reason == m_strReason && m_pStack->currentWidget() == m_pReason && !m_bRestored)
        return;
    m_bRestored = false;
    SetMessage({});
    CancelRuns(QStringLiteral("stopped: no part is shown"));
    m_part.reset();
    m_given.reset();
    m_pIdentity = nullptr;
    m_bBeingEdited = false;
    for (CDockTab* tab : m_tabs)
        tab->SetPart(nullptr, true);
    m_strReason = reason;
    Rebuild();
}

bool CCurveDock::ShowsPlot() const { return m_pStack->currentWidget() == m_pTabs; }

QString CCurveDock::Reason() const { return ShowsPlot() ? QString() : m_pReason->text(); }

QString CCurveDock::Message() const { return m_pMessage->text(); }

// Catches up on what Rebuild put off while the dock was hidden. Qt already reports the widget as
// visible inside its show event, so this call draws and clears m_bDirty.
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
    QString title = PartName(*m_part);
    if (m_bBeingEdited)
        title += QStringLiteral(" (being edited)");
    // What the V/I curve cannot draw, no tab can.
    if (const QString reason = m_pCurveTab->Unusable(); !reason.isEmpty()) {
        m_strReason = title + QStringLiteral("\n\n") + reason;
        m_pReason->setText(m_strReason);
        m_pStack->setCurrentWidget(m_pReason);
        FillReadout();
        UpdateButtons();
        return;
    }
    m_bUsable = true;
    for (CDockTab* tab : m_tabs)
        tab->Draw(title, m_bBeingEdited);
    // The dialog is modal: the curve that follows its fields is what can be looked at.
    if (m_bBeingEdited)
        m_pTabs->setCurrentWidget(m_pCurveTab);
    m_pStack->setCurrentWidget(m_pTabs);
    FillReadout();
    UpdateButtons();
}

void CCurveDock::FillReadout()
{
    ReadoutRows rows;
    // The tab on show first: its figures are the ones looked for.
    if (m_part && m_bUsable) {
        // The cursors of the plot on show at the top, where a click looks for them.
        for (auto& row : CurrentTab()->View()->CursorRows())
            rows.push_back(std::move(row));
        CurrentTab()->AddReadout(rows);
        for (const CDockTab* tab : m_tabs)
            if (tab != CurrentTab())
                tab->AddReadout(rows);
    }
    m_pReadout->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        m_pReadout->setItem(i, 0, new QTableWidgetItem(rows[static_cast<std::size_t>(i)].first));
        m_pReadout->setItem(i, 1, new QTableWidgetItem(rows[static_cast<std::size_t>(i)].second));
    }
    m_pReadout->setVisible(!rows.empty());
    FitReadout();
}

void CCurveDock::FitReadout()
{
    // Room for two lines of message from the start, so that a message that wraps does not
    // move the buttons; on a screen too short for that (twice the scale on a small one)
    // the plot has the line.
    // There a long message scrolls in two lines, not three.
    const int line = m_pMessage->fontMetrics().lineSpacing();
    m_pMessageArea->setMinimumHeight(this->height() >= 480 ? 2 * line + 2 : line + 2);
    m_pMessageArea->setMaximumHeight(this->height() >= 480 ? 3 * line + 2 : 2 * line + 2);
    // Rows as tall as their wrapped text; the table no taller than its rows, and at least
    // two of them high where it scrolls.
    m_pReadout->resizeRowsToContents();
    int height = 0;
    for (int i = 0; i < m_pReadout->rowCount(); ++i)
        height += m_pReadout->rowHeight(i);
    const int frame = 2 * m_pReadout->frameWidth();
    const int row = m_pReadout->verticalHeader()->defaultSectionSize();
    // The plot comes first: it keeps at least half of the window's height, or 220 pixels
    // where that is more, and the table takes what is left over and scrolls.
    const int plotWanted = std::max(220, this->height() / 2);
    int others = m_pTabs->tabBar()->sizeHint().height() + m_pMessageArea->maximumHeight() + m_pSimulate->sizeHint().height() + 40;
    if (CurrentTab() == m_pSurgeTab)
        others += m_pSurgeTab->Controls()->sizeHint().height();
    else if (CurrentTab() == m_pSpreadTab)
        others += m_pSpreadTab->Controls()->sizeHint().height();
    const int room = std::max(2 * row, this->height() - others - plotWanted);
    m_pReadout->setMaximumHeight(std::min(height, room) + frame);
    m_pReadout->setMinimumHeight(std::min(height, 2 * row) + frame);
}

// The readout's share depends on the dock's height, so just a change of height matters here;
// changes of width come through eventFilter.
void CCurveDock::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    if (event->size().height() != event->oldSize().height())
        QTimer::singleShot(0, this, &CCurveDock::FitReadout);
}

// Reacts to a new width only. FitReadout itself changes the table's height, and answering that as
// well would make it call itself again and again. The event is passed on, never swallowed.
bool CCurveDock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pReadout->viewport() && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->size().width() != static_cast<QResizeEvent*>(event)->oldSize().width())
        QTimer::singleShot(0, this, &CCurveDock::FitReadout);
    return QDockWidget::eventFilter(watched, event);
}

QString CCurveDock::ReadoutText() const
{
    // Tab-separated, a row a line: what a spreadsheet takes from the clipboard.
    QString text;
    for (int i = 0; i < m_pReadout->rowCount(); ++i) {
        const QTableWidgetItem* label = m_pReadout->item(i, 0);
        const QTableWidgetItem* value = m_pReadout->item(i, 1);
        if (!label || !value)
            continue;
        QString cell = value->text();
        cell.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += label->text() + QLatin1Char('\t') + cell + QLatin1Char('\n');
    }
    return text;
}

void CCurveDock::CopyReadout()
{
    if (const QString text = ReadoutText(); !text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
        SetMessage(QStringLiteral("The table is on the clipboard: %1 row(s).").arg(text.count(QLatin1Char('\n'))));
    }
}

QString CCurveDock::OwnFiguresText() const { return m_part && m_bUsable ? CurrentTab()->FiguresText() : QString(); }

QString CCurveDock::FiguresText() const
{
    const QString own = OwnFiguresText();
    return own.isEmpty() ? ReadoutText() : own;
}

void CCurveDock::CopyFigures()
{
    const QString own = OwnFiguresText();
    if (own.isEmpty()) {
        CopyReadout();
        return;
    }
    QGuiApplication::clipboard()->setText(own);
    SetMessage(QStringLiteral("The %1 figures are on the clipboard: %2 row(s).").arg(CurrentTab()->RunName()).arg(own.count(QLatin1Char('\n')) - 1));
}

// Looks for the exact label text. An empty string means that the row is not there at present, for
// instance a surge row before any surge has run.
QString CCurveDock::ReadoutValue(const QString& label) const
{
    for (int i = 0; i < m_pReadout->rowCount(); ++i)
        if (m_pReadout->item(i, 0) && m_pReadout->item(i, 0)->text() == label)
            return m_pReadout->item(i, 1)->text();
    return {};
}

void CCurveDock::UpdateButtons()
{
    m_pSimulate->setText(m_pCurveTab->IsRunning() ? kStop : kSimulate);
    m_pSurge->setText(m_pSurgeTab->IsRunning() ? kStop : kSurge);
    m_pSimulate->setEnabled(m_pCurveTab->IsRunning() || (m_part && m_bUsable));
    m_pSurge->setEnabled(m_pSurgeTab->IsRunning() || (m_part && m_bUsable));
    m_pExport->setEnabled(m_part && m_bUsable && CurrentTab()->CanExport());
}

void CCurveDock::SetMessage(const QString& text, bool error)
{
    m_pMessage->setText(text);
    // A red that reads on a dark theme's window too.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    m_pMessage->setStyleSheet(error ? (dark ? QStringLiteral("color: #ff7070;") : QStringLiteral("color: #b00000;")) : QString());
}

void CCurveDock::CancelRuns(const QString& why)
{
    QStringList stopped;
    for (CDockTab* tab : m_tabs)
        if (tab->CancelRun())
            stopped << tab->RunName();
    if (!stopped.isEmpty()) {
        SetMessage(stopped.join(QStringLiteral(" and ")) + QLatin1Char(' ') + why + QLatin1Char('.'));
        UpdateButtons();
        emit runFinished();
    }
}

void CCurveDock::RunStarted(const QString& message)
{
    // The line shows that ngspice runs, and for how long.
    m_strRunning = message;
    m_runClock = std::make_unique<QElapsedTimer>();
    m_runClock->start();
    m_pTicker->start();
    Tick();
    UpdateButtons();
}

void CCurveDock::Tick()
{
    const bool running = std::any_of(m_tabs.begin(), m_tabs.end(), [](const CDockTab* tab) { return tab->IsRunning(); });
    if (!m_runClock || !running) {
        m_pTicker->stop();
        return;
    }
    QString progress;
    for (const CDockTab* tab : m_tabs)
        if (tab->IsRunning() && !tab->RunProgress().isEmpty())
            progress = QStringLiteral(", ") + tab->RunProgress();
    SetMessage(QStringLiteral("%1... %2 s%3 (Stop cancels)").arg(m_strRunning).arg(m_runClock->elapsed() / 1000.0, 0, 'f', 1).arg(progress));
}

void CCurveDock::OnSimulate()
{
    if (m_pCurveTab->StopRun() || !m_part || !m_bUsable)
        return;
    m_pCurveTab->Run();
}

void CCurveDock::OnSurge()
{
    if (m_pSurgeTab->StopRun() || !m_part || !m_bUsable)
        return;
    m_pSurgeTab->Run();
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
    name += CurrentTab()->ExportSuffix();
    const QString dir = m_strLastExportDir.isEmpty() ? QDir::homePath() : m_strLastExportDir;
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

void CCurveDock::OnExport()
{
    if (!ShowsPlot())
        return;
    QString path;
    // A caller can set this function to supply the path without a dialog. Its answer is used as it
    // is, with no ending added.
    if (promptExportFile) {
        path = promptExportFile(DefaultExportName());
    } else {
        const QStringList filters = {QStringLiteral("PNG image (*.png)"), QStringLiteral("SVG drawing (*.svg)"),
                                     QStringLiteral("CSV points (*.csv)")};
        QString selected = filters[0];
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Plot"), DefaultExportName(),
                                            filters.join(QStringLiteral(";;")), &selected);
        const QString suffix = QFileInfo(path).suffix().toLower();
        // Adds an ending when the typed name has none of the three: "curve" with the SVG filter
        // becomes "curve.svg", and "part.v2" with the PNG filter becomes "part.v2.png". A known
        // ending wins over the filter. An empty path means the dialog was cancelled and has to
        // stay empty for the test below.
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
    // Remembered after a successful export, so a folder that could not be written is not suggested
    // next time. The dialog for measured points opens there too.
    m_strLastExportDir = QFileInfo(path).absolutePath();
    SetMessage(QStringLiteral("Exported to %1.").arg(QDir::toNativeSeparators(path)));
}

bool CCurveDock::PinCurve()
{
    if (!ShowsPlot() || !m_part)
        return false;
    // The plot on show: on the Surge tab its run.
    if (CurrentTab() == m_pSurgeTab)
        return m_pSurgeTab->Pin();
    return m_pCurveTab->Pin();
}

void CCurveDock::ClearPinned()
{
    if (CurrentTab() == m_pSurgeTab)
        m_pSurgeTab->ClearPinned();
    else
        m_pCurveTab->ClearPinned();
}

QString CCurveDock::LoadMeasured(const QString& path)
{
    const QString error = m_pCurveTab->LoadMeasured(path);
    if (error.isEmpty())
        RedrawForMeasured();
    return error;
}

void CCurveDock::ClearMeasured()
{
    m_pCurveTab->ClearMeasured();
    RedrawForMeasured();
}

void CCurveDock::RedrawForMeasured()
{
    // The plot's range covers the measured points.
    if (!m_part)
        return;
    m_pCurveTab->SetPart(&*m_part, false);
    Rebuild();
}

void CCurveDock::OnLoadMeasured()
{
    const QString path = promptMeasuredFile ? promptMeasuredFile()
                                            : QFileDialog::getOpenFileName(this, QStringLiteral("Measured Points"),
                                                                           m_strLastExportDir.isEmpty() ? QDir::homePath() : m_strLastExportDir,
                                                                           QStringLiteral("CSV points (*.csv *.txt);;All Files (*)"));
    if (path.isEmpty())
        return;
    if (const QString error = LoadMeasured(path); !error.isEmpty())
        ShowErrorMessage(error);
}

QString CCurveDock::ExportTo(const QString& path)
{
    if (!ShowsPlot())
        return QStringLiteral("There is no plot to export.");
    return CurrentTab()->ExportTo(path);
}
