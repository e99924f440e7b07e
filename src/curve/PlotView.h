#pragma once

#include <QChartView>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>

class QGraphicsLineItem;
class QGraphicsEllipseItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QAbstractSeries;

// What the crosshair reads off at a position of the plot: the point on the curve (in the
// values of `series`) and its text ("I 1.23 mA, V 250.1 V").
struct ReadOff {
    QPointF point;
    QAbstractSeries* series = nullptr;
    QString text;
};

// A chart view as an engineer's plot: a crosshair that follows the mouse and reads the curve
// off under it, rubber-band zoom (drag), zoom about the cursor with the wheel, pan with the
// middle button or Shift+drag, and back to the whole plot with a double click or Home.
class CPlotView : public QChartView {
    Q_OBJECT
public:
    CPlotView(QChart* chart, QWidget* parent = nullptr);

    // Given the value under the mouse (in the plot's first axes), the point to mark.
    std::function<std::optional<ReadOff>(QPointF value)> readOff;

    // The crosshair's text while the mouse is over the plot; empty otherwise.
    QString CrosshairText() const;
    bool Zoomed() const { return m_bZoomed; }
    // Zoom about a point of the view by factor (> 1 zooms in).
    void ZoomAbout(QPointF at, double factor);
    void ResetZoom();
    // Moves the crosshair as the mouse would (for keyboard-less tests and screenshots).
    void ShowCrosshairAt(QPointF at);
    void HideCrosshair();

signals:
    void zoomChanged();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:

    QGraphicsLineItem* m_pLine;
    QGraphicsEllipseItem* m_pDot;
    QGraphicsRectItem* m_pBox;
    QGraphicsSimpleTextItem* m_pText;
    std::optional<QPointF> m_panFrom;
    bool m_bZoomed = false;
};
