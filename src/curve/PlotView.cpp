#include "PlotView.h"

#include "CurveChart.h"

#include <QAbstractSeries>
#include <QBrush>
#include <QChart>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPen>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

CPlotView::CPlotView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setMouseTracking(true);
    setRubberBand(QChartView::RectangleRubberBand);
    setFocusPolicy(Qt::ClickFocus);
    QPen pen(QColor(0x40, 0x40, 0x40), 1, Qt::DotLine);
    pen.setCosmetic(true);
    m_pLine = new QGraphicsLineItem(chart);
    m_pLine->setPen(pen);
    m_pDot = new QGraphicsEllipseItem(-4, -4, 8, 8, chart);
    m_pDot->setPen(QPen(Qt::black, 1.5));
    m_pDot->setBrush(Qt::NoBrush);
    m_pBox = new QGraphicsRectItem(chart);
    m_pBox->setBrush(QColor(255, 255, 255, 235));
    m_pBox->setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    m_pText = new QGraphicsSimpleTextItem(m_pBox);
    m_pText->setBrush(Qt::black);
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{m_pLine, m_pDot, m_pBox})
        item->setZValue(20);
    HideCrosshair();
    // The cursors in colours of their own, solid where the crosshair is dotted.
    const QColor colours[] = {QColor(0x9b, 0x1b, 0x8a), QColor(0x00, 0x7a, 0x7a)};
    for (std::size_t k = 0; k < 2; ++k) {
        QPen line(colours[k], 1.2);
        line.setCosmetic(true);
        CursorMarks& marks = m_marks[k];
        marks.line = new QGraphicsLineItem(chart);
        marks.line->setPen(line);
        marks.dot = new QGraphicsEllipseItem(-4, -4, 8, 8, chart);
        marks.dot->setPen(QPen(colours[k].darker(130), 1));
        marks.dot->setBrush(colours[k]);
        marks.name = new QGraphicsSimpleTextItem(k == 0 ? QStringLiteral("A") : QStringLiteral("B"), chart);
        marks.name->setBrush(colours[k]);
        QFont bold = marks.name->font();
        bold.setBold(true);
        marks.name->setFont(bold);
        for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{marks.line, marks.dot, marks.name}) {
            item->setZValue(15);
            item->hide();
        }
    }
    connect(chart, &QChart::plotAreaChanged, this, &CPlotView::PlaceCursors);
}

QString CPlotView::CrosshairText() const { return m_pBox->isVisible() ? m_pText->text() : QString(); }

void CPlotView::HideCrosshair()
{
    m_pLine->hide();
    m_pDot->hide();
    m_pBox->hide();
}

void CPlotView::ShowCrosshairAt(QPointF at)
{
    QChart* c = chart();
    const QRectF area = c->plotArea();
    const std::optional<ReadOff> read = ReadAtView(at);
    if (!read) {
        HideCrosshair();
        return;
    }
    const QPointF mark = c->mapToPosition(read->point, read->series);
    m_pLine->setLine(QLineF(mark.x(), area.top(), mark.x(), area.bottom()));
    m_pLine->show();
    m_pDot->setPos(mark);
    m_pDot->setVisible(area.contains(mark));
    m_pText->setText(read->text);
    const QRectF text = m_pText->boundingRect();
    const QRectF box(0, 0, text.width() + 8, text.height() + 4);
    m_pText->setPos(4, 2);
    m_pBox->setRect(box);
    // At the top of the plot, beside the line, on the side with room.
    double x = mark.x() + 6;
    if (x + box.width() > area.right())
        x = mark.x() - 6 - box.width();
    m_pBox->setPos(std::max(area.left(), x), area.top() + 2);
    m_pBox->show();
}

std::optional<ReadOff> CPlotView::ReadAtView(QPointF at) const
{
    QChart* c = chart();
    const QPointF scene = mapToScene(at.toPoint());
    if (!readOff || !c->plotArea().contains(scene) || c->series().isEmpty())
        return std::nullopt;
    std::optional<ReadOff> read = readOff(c->mapToValue(scene, c->series().constFirst()));
    if (!read || !read->series)
        return std::nullopt;
    return read;
}

namespace {
// A press that moves less than this is a click.
constexpr double kClickSlop = 4;
bool Moved(QPointF from, QPointF to) { return std::fabs(to.x() - from.x()) + std::fabs(to.y() - from.y()) >= kClickSlop; }
}  // namespace

void CPlotView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panFrom && (m_bPanned || !m_pressAt || Moved(*m_pressAt, event->position()))) {
        if (!m_bPanned)
            BeforeZoom();
        m_bPanned = true;
        const QPointF delta = event->position() - *m_panFrom;
        chart()->scroll(-delta.x(), delta.y());
        m_panFrom = event->position();
        m_bZoomed = true;
        emit zoomChanged();
        PlaceCursors();
    }
    if (m_pressAt && !m_panFrom && !m_bBand && Moved(*m_pressAt, event->position())) {
        // A drag after all: the rubber band starts where the button went down.
        m_bBand = true;
        QMouseEvent press(QEvent::MouseButtonPress, *m_pressAt, mapToGlobal(*m_pressAt), Qt::LeftButton, Qt::LeftButton,
                          event->modifiers());
        QChartView::mousePressEvent(&press);
    }
    ShowCrosshairAt(event->position());
    QChartView::mouseMoveEvent(event);
}

void CPlotView::mousePressEvent(QMouseEvent* event)
{
    // Off the plot area the press is the chart's: a legend entry's click.
    const bool inPlot = chart()->plotArea().contains(mapToScene(event->position().toPoint()));
    if (event->button() == Qt::MiddleButton ||
        (inPlot && event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
        // Shift+click sets cursor B; Shift+drag pans.
        m_panFrom = event->position();
        m_pressAt.reset();
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position();
        m_bPanned = false;
        event->accept();
        return;
    }
    if (inPlot && event->button() == Qt::LeftButton) {
        m_pressAt = event->position();
        m_bBand = false;
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void CPlotView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_panFrom) {
        const bool click = m_pressAt && !m_bPanned;
        m_panFrom.reset();
        m_pressAt.reset();
        if (m_bPanned)
            AfterZoom();
        else if (click)
            SetCursorAt(1, event->position());
        m_bPanned = false;
        event->accept();
        return;
    }
    // A right click would zoom out a step; the double click or Home brings the whole plot.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_pressAt) {
        m_pressAt.reset();
        if (!m_bBand) {
            m_cursorBeforeClick = m_cursors[0];
            SetCursorAt(0, event->position());
            event->accept();
            return;
        }
        m_bBand = false;
        BeforeZoom();
        QChartView::mouseReleaseEvent(event);
        m_bZoomed = chart()->isZoomed();
        AfterZoom();
        emit zoomChanged();
        PlaceCursors();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void CPlotView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The double click's first click set cursor A: it is put back.
    if (event->button() == Qt::LeftButton) {
        m_cursors[0] = m_cursorBeforeClick;
        PlaceCursors();
        emit cursorsChanged();
    }
    ResetZoom();
    event->accept();
}

void CPlotView::wheelEvent(QWheelEvent* event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    // A turn of the wheel is one step of the history, however many notches it has.
    m_bWheeling = m_wheelClock.isValid() && m_wheelClock.elapsed() < 600;
    m_wheelClock.start();
    ZoomAbout(event->position(), std::pow(1.25, steps));
    m_bWheeling = false;
    event->accept();
}

void CPlotView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Home && mods == Qt::NoModifier) {
        ResetZoom();
    } else if ((event->key() == Qt::Key_Left && mods == Qt::AltModifier) ||
               (event->key() == Qt::Key_Backspace && mods == Qt::NoModifier)) {
        Back();
    } else if (event->key() == Qt::Key_Right && mods == Qt::AltModifier) {
        Forward();
    } else if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && HasCursors()) {
        ClearCursors();
    } else {
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CPlotView::leaveEvent(QEvent* event)
{
    HideCrosshair();
    QChartView::leaveEvent(event);
}

void CPlotView::ZoomAbout(QPointF at, double factor)
{
    QChart* c = chart();
    const QRectF area = c->plotArea();
    const QPointF p = mapToScene(at.toPoint());
    if (!area.contains(p) || !(factor > 0))
        return;
    // The point under the cursor stays where it is.
    const double w = area.width() / factor, h = area.height() / factor;
    const double fx = (p.x() - area.left()) / area.width(), fy = (p.y() - area.top()) / area.height();
    const QRectF zoom(p.x() - fx * w, p.y() - fy * h, w, h);
    BeforeZoom();
    c->zoomIn(zoom);
    m_bZoomed = true;
    AfterZoom(m_bWheeling);
    emit zoomChanged();
    PlaceCursors();
    ShowCrosshairAt(at);
}

void CPlotView::ResetZoom()
{
    BeforeZoom();
    chart()->zoomReset();
    m_bZoomed = false;
    AfterZoom();
    emit zoomChanged();
    PlaceCursors();
}

void CPlotView::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    PlaceCursors();
}

bool CPlotView::SetCursorAt(int which, QPointF at)
{
    std::optional<ReadOff> read = m_bCursors ? ReadAtView(at) : std::nullopt;
    if (!read)
        return false;
    m_cursors[static_cast<std::size_t>(which)] = std::move(read);
    PlaceCursors();
    emit cursorsChanged();
    return true;
}

void CPlotView::ClearCursors()
{
    const bool had = HasCursors();
    m_cursors = {};
    m_cursorBeforeClick.reset();
    PlaceCursors();
    if (had)
        emit cursorsChanged();
}

void CPlotView::PlaceCursors()
{
    QChart* c = chart();
    const QRectF area = c->plotArea();
    for (std::size_t k = 0; k < 2; ++k) {
        const CursorMarks& marks = m_marks[k];
        const std::optional<ReadOff>& cursor = m_cursors[k];
        const bool shown = cursor && c->series().contains(cursor->series);
        QPointF mark;
        if (shown)
            mark = c->mapToPosition(cursor->point, cursor->series);
        // Off the plot after a zoom or pan: it keeps its values, its marks wait.
        const bool inside = shown && mark.x() >= area.left() - 0.5 && mark.x() <= area.right() + 0.5;
        marks.line->setVisible(inside);
        marks.name->setVisible(inside);
        marks.dot->setVisible(inside && area.contains(mark));
        if (!inside)
            continue;
        marks.line->setLine(QLineF(mark.x(), area.top(), mark.x(), area.bottom()));
        marks.dot->setPos(mark);
        const QRectF name = marks.name->boundingRect();
        // At the top, where the lines' own labels (Inom, the limit) never are.
        marks.name->setPos(std::min(mark.x() + 3, area.right() - name.width()), area.top() + 2);
    }
}

std::vector<std::pair<QString, QString>> CPlotView::CursorRows() const
{
    std::vector<std::pair<QString, QString>> rows;
    const auto oneLine = [](QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("; ")); };
    // The difference first: a short table still shows it.
    const auto readings = [&] {
        if (m_cursors[0])
            rows.emplace_back(QStringLiteral("Cursor A"), oneLine(m_cursors[0]->text));
        if (m_cursors[1])
            rows.emplace_back(QStringLiteral("Cursor B"), oneLine(m_cursors[1]->text));
        return rows;
    };
    if (!m_cursors[0] || !m_cursors[1])
        return readings();
    const std::vector<Reading>& a = m_cursors[0]->readings;
    const std::vector<Reading>& b = m_cursors[1]->readings;
    // Curve by curve where both read the same ones (the corners of a surge); one curve each
    // (the model and a pinned curve) are subtracted as they are.
    std::vector<std::pair<const Reading*, const Reading*>> pairs;
    if (a.size() == 1 && b.size() == 1) {
        pairs.emplace_back(&a[0], &b[0]);
    } else {
        for (const Reading& ra : a)
            for (const Reading& rb : b)
                if (ra.name == rb.name)
                    pairs.emplace_back(&ra, &rb);
    }
    for (const auto& [ra, rb] : pairs) {
        QStringList parts;
        const double dt = rb->time - ra->time, dv = rb->volts - ra->volts, di = rb->amps - ra->amps;
        // In the order of the crosshair's text: t, V, I on a waveform, I, V on a curve.
        const QString dV = std::isfinite(dv) ? QStringLiteral("dV ") + FormatSi(dv, QStringLiteral("V"), 4) : QString();
        const QString dI = std::isfinite(di) ? QStringLiteral("dI ") + FormatSi(di, QStringLiteral("A")) : QString();
        if (std::isfinite(dt))
            parts << QStringLiteral("dt ") + FormatSi(dt, QStringLiteral("s")) << dV << dI;
        else
            parts << dI << dV;
        parts.removeAll(QString());
        // On the V/I curve: the chord's slope, the dynamic resistance between the cursors.
        if (!std::isfinite(dt) && std::isfinite(dv) && std::isfinite(di) && di != 0)
            parts << QStringLiteral("dV/dI ") + FormatSi(dv / di, QStringLiteral("\u03a9"));
        const bool named = pairs.size() > 1 && !ra->name.isEmpty();
        rows.emplace_back(named ? QStringLiteral("B - A, ") + ra->name : QStringLiteral("B - A"), parts.join(QStringLiteral(", ")));
    }
    return readings();
}

CPlotView::ViewState CPlotView::State() const
{
    ViewState state;
    for (QAbstractAxis* axis : chart()->axes())
        if (const auto* value = qobject_cast<const QValueAxis*>(axis))
            state.ranges.emplace_back(axis, QPointF(value->min(), value->max()));
    state.zoomed = m_bZoomed;
    return state;
}

void CPlotView::BeforeZoom()
{
    // The first step remembers where the plot started from.
    if (m_history.empty()) {
        m_history.push_back(State());
        m_nAt = 0;
    }
}

void CPlotView::AfterZoom(bool merge)
{
    const ViewState now = State();
    if (m_nAt < 0 || now == m_history[static_cast<std::size_t>(m_nAt)])
        return;
    m_history.resize(static_cast<std::size_t>(m_nAt) + 1);
    if (merge && m_nAt > 0) {
        m_history.back() = now;
        return;
    }
    m_history.push_back(now);
    // A long session keeps the last hundred steps.
    if (m_history.size() > 100)
        m_history.erase(m_history.begin());
    m_nAt = static_cast<int>(m_history.size()) - 1;
}

void CPlotView::Apply(const ViewState& state)
{
    const QList<QAbstractAxis*> axes = chart()->axes();
    for (const auto& [axis, range] : state.ranges)
        if (axes.contains(axis))
            static_cast<QValueAxis*>(axis)->setRange(range.x(), range.y());
    m_bZoomed = state.zoomed;
    emit zoomChanged();
    PlaceCursors();
}

void CPlotView::Back()
{
    if (!CanGoBack())
        return;
    --m_nAt;
    Apply(m_history[static_cast<std::size_t>(m_nAt)]);
}

void CPlotView::Forward()
{
    if (!CanGoForward())
        return;
    ++m_nAt;
    Apply(m_history[static_cast<std::size_t>(m_nAt)]);
}

void CPlotView::NewPlot()
{
    HideCrosshair();
    // Qt keeps the ranges from before its first zoom for zoomReset: those of the old data.
    if (chart()->isZoomed())
        chart()->zoomReset();
    m_bZoomed = false;
    m_history.clear();
    m_nAt = -1;
    ClearCursors();
}
