/*
 * Turns mouse, wheel and key events into zooming, panning and a crosshair drawn over the chart. On
 * each move the position is converted to chart values and passed to the readOff callback, whose
 * answer places the line, dot and text box. m_panFrom is set only while a pan is under way and
 * diverts the press and release from the base class, which handles the rubber band. Each change of
 * zoom or pan updates m_bZoomed before zoomChanged is emitted.
 */
#include "PlotView.h"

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
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

CPlotView::CPlotView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    // Without tracking, moves would arrive only while a button is held and the crosshair would not
    // follow the mouse.
    setMouseTracking(true);
    setRubberBand(QChartView::RectangleRubberBand);
    setFocusPolicy(Qt::ClickFocus);
    QPen pen(QColor(0x40, 0x40, 0x40), 1, Qt::DotLine);
    pen.setCosmetic(true);
    // The crosshair items are children of the chart, which deletes them, and they are placed in
    // its coordinates.
    m_pLine = new QGraphicsLineItem(chart);
    m_pLine->setPen(pen);
    m_pDot = new QGraphicsEllipseItem(-4, -4, 8, 8, chart);
    m_pDot->setPen(QPen(Qt::black, 1.5));
    m_pDot->setBrush(Qt::NoBrush);
    m_pBox = new QGraphicsRectItem(chart);
    m_pBox->setBrush(QColor(255, 255, 255, 235));
    m_pBox->setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    // A child of the box, so it moves, hides and stacks with it; hiding the box is enough to hide
    // the text.
    m_pText = new QGraphicsSimpleTextItem(m_pBox);
    m_pText->setBrush(Qt::black);
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{m_pLine, m_pDot, m_pBox})
        item->setZValue(20);
    HideCrosshair();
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
    const QPointF scene = mapToScene(at.toPoint());
    // The check for an empty series list also protects constFirst below, which needs at least one
    // element.
    if (!readOff || !area.contains(scene) || c->series().isEmpty()) {
        HideCrosshair();
        return;
    }
    // The mouse is read in the first series' axes, but the answer may belong to a series on other
    // axes, so the mark is mapped back through its own series.
    const QPointF value = c->mapToValue(scene, c->series().constFirst());
    const std::optional<ReadOff> read = readOff(value);
    if (!read || !read->series) {
        HideCrosshair();
        return;
    }
    const QPointF mark = c->mapToPosition(read->point, read->series);
    m_pLine->setLine(QLineF(mark.x(), area.top(), mark.x(), area.bottom()));
    m_pLine->show();
    m_pDot->setPos(mark);
    // When zoomed in, the point on the curve can lie outside the visible area; then the dot is
    // hidden while the line and text stay.
    m_pDot->setVisible(area.contains(mark));
    m_pText->setText(read->text);
    const QRectF text = m_pText->boundingRect();
    const QRectF box(0, 0, text.width() + 8, text.height() + 4);
    m_pText->setPos(4, 2);
    m_pBox->setRect(box);
    // At the top of the plot, beside the line, on the side with room.
    double x = mark.x() + 6;
    // With the mark at 480, a box 108 wide and the plot ending at 500, 486 + 108 is too far, so
    // the box goes left to 366.
    if (x + box.width() > area.right())
        x = mark.x() - 6 - box.width();
    m_pBox->setPos(std::max(area.left(), x), area.top() + 2);
    m_pBox->show();
}

void CPlotView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panFrom) {
        const QPointF delta = event->position() - *m_panFrom;
        // The plot follows the mouse: dragging right scrolls the range left, and y keeps its sign
        // because screen y runs downwards. The start point then moves along, so each event scrolls
        // by its own step only.
        chart()->scroll(-delta.x(), delta.y());
        m_panFrom = event->position();
        m_bZoomed = true;
        emit zoomChanged();
    }
    ShowCrosshairAt(event->position());
    QChartView::mouseMoveEvent(event);
}

void CPlotView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
        // The base class does not see this press, so no rubber band starts during a pan.
        m_panFrom = event->position();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void CPlotView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_panFrom) {
        m_panFrom.reset();
        event->accept();
        return;
    }
    // A right click would zoom out a step; the double click or Home brings the whole plot.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    const bool band = event->button() == Qt::LeftButton;
    // The base class applies the rubber-band zoom here, so the zoom state must be read afterwards.
    // A click without a drag emits the signal too.
    QChartView::mouseReleaseEvent(event);
    if (band) {
        m_bZoomed = chart()->isZoomed();
        emit zoomChanged();
    }
}

void CPlotView::mouseDoubleClickEvent(QMouseEvent* event)
{
    ResetZoom();
    event->accept();
}

void CPlotView::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120: two notches up give 1.25 squared, 1.5625, and one down gives 0.8. A
    // purely horizontal turn gives 0 and is passed on.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    ZoomAbout(event->position(), std::pow(1.25, steps));
    event->accept();
}

void CPlotView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Home) {
        ResetZoom();
        event->accept();
        return;
    }
    QChartView::keyPressEvent(event);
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
    // Written as a negation so that NaN is rejected along with zero and negative factors.
    if (!area.contains(p) || !(factor > 0))
        return;
    // The point under the cursor stays where it is.
    const double w = area.width() / factor, h = area.height() / factor;
    // Example: at factor 2 a plot 400 wide gives w = 200. A cursor 100 from the left has fx =
    // 0.25, so the rectangle starts at 50 and the cursor is again a quarter of the way in.
    const double fx = (p.x() - area.left()) / area.width(), fy = (p.y() - area.top()) / area.height();
    const QRectF zoom(p.x() - fx * w, p.y() - fy * h, w, h);
    c->zoomIn(zoom);
    m_bZoomed = true;
    emit zoomChanged();
    ShowCrosshairAt(at);
}

void CPlotView::ResetZoom()
{
    chart()->zoomReset();
    m_bZoomed = false;
    emit zoomChanged();
}
