#pragma once

#include <QChartView>
#include <QElapsedTimer>
#include <QPointF>
#include <QString>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

class QGraphicsLineItem;
class QGraphicsEllipseItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QAbstractAxis;
class QAbstractSeries;

// One curve's values at a point, in volts, amperes and seconds; NaN for what the plot has not.
struct Reading {
    QString name;  // the curve's, or empty where the plot has one
    double time = std::numeric_limits<double>::quiet_NaN();
    double volts = std::numeric_limits<double>::quiet_NaN();
    double amps = std::numeric_limits<double>::quiet_NaN();
};

// What the crosshair reads off at a position of the plot: the point on the curve (in the
// values of `series`), its text ("I 1.23 mA, V 250.1 V") and the values behind it, which
// the cursors subtract.
struct ReadOff {
    QPointF point;
    QAbstractSeries* series = nullptr;
    QString text;
    std::vector<Reading> readings;
};

// A chart view as an engineer's plot: a crosshair that follows the mouse and reads the curve
// off under it, two cursors (a click sets A, Shift+click B, Esc clears them) with their
// difference, rubber-band zoom (drag), zoom about the cursor with the wheel, pan with the
// middle button or Shift+drag, back to the whole plot with a double click or Home, and a
// zoom history to go back (Alt+Left, Backspace) and forward (Alt+Right) in.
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

    // Cursor 0 (A) or 1 (B) on the curve under a point of the view; false off every curve
    // or where the plot has no cursors (no table to show them in).
    bool SetCursorAt(int which, QPointF at);
    void SetCursorsEnabled(bool enabled) { m_bCursors = enabled; }
    void ClearCursors();
    bool HasCursors() const { return m_cursors[0] || m_cursors[1]; }
    const std::optional<ReadOff>& Cursor(int which) const { return m_cursors[static_cast<std::size_t>(which)]; }
    // The readout's rows of the cursors: B - A, then each one's reading.
    std::vector<std::pair<QString, QString>> CursorRows() const;

    // The zoom history: each zoom, pan or Whole Plot is a step; a new one after going back
    // drops the steps ahead, as a browser does.
    bool CanGoBack() const { return m_nAt > 0; }
    bool CanGoForward() const { return m_nAt >= 0 && m_nAt + 1 < static_cast<int>(m_history.size()); }
    void Back();
    void Forward();
    // The plot shows other data: its cursors and zoom history go, the whole plot shows.
    void NewPlot();

    // The point the context menu was asked for at, if it was.
    const std::optional<QPointF>& MenuPoint() const { return m_menuPoint; }
    void SetMenuPoint(std::optional<QPointF> at) { m_menuPoint = at; }

signals:
    void zoomChanged();
    void cursorsChanged();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<ReadOff> ReadAtView(QPointF at) const;
    void PlaceCursors();
    // The axes' ranges, as a step of the zoom history.
    struct ViewState {
        std::vector<std::pair<QAbstractAxis*, QPointF>> ranges;
        bool zoomed = false;
        bool operator==(const ViewState& other) const { return ranges == other.ranges; }
    };
    ViewState State() const;
    void BeforeZoom();
    void AfterZoom(bool merge = false);
    void Apply(const ViewState& state);

    QGraphicsLineItem* m_pLine;
    QGraphicsEllipseItem* m_pDot;
    QGraphicsRectItem* m_pBox;
    QGraphicsSimpleTextItem* m_pText;
    std::optional<QPointF> m_panFrom;
    bool m_bPanned = false;
    // A left press that is a click until the mouse moves, then a rubber band.
    std::optional<QPointF> m_pressAt;
    bool m_bBand = false;
    bool m_bZoomed = false;
    bool m_bCursors = true;

    struct CursorMarks {
        QGraphicsLineItem* line;
        QGraphicsEllipseItem* dot;
        QGraphicsSimpleTextItem* name;
    };
    std::array<std::optional<ReadOff>, 2> m_cursors;
    std::array<CursorMarks, 2> m_marks;
    // Cursor A before the last click: the first click of a double click leaves it.
    std::optional<ReadOff> m_cursorBeforeClick;

    std::vector<ViewState> m_history;
    int m_nAt = -1;
    QElapsedTimer m_wheelClock;  // wheel steps close together make one step of the history
    bool m_bWheeling = false;
    std::optional<QPointF> m_menuPoint;
};
