// The plots' two cursors and their differences, the crosshair on every curve, and the zoom
// history, on Qt's offscreen platform. The curves are made here, with values that give the
// expected figures by hand.
#include "CurveChart.h"
#include "CurveDock.h"
#include "MovObj.h"
#include "Ngspice.h"
#include "PlotView.h"

#include <QAction>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QApplication>
#include <QLineSeries>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>
#include <cmath>

namespace {

// 100 V up to 3 mA, rising (linearly in log I) to 200 V at 30 mA, flat again above: a
// cursor on either step reads its voltage exactly wherever the pixel grid puts it.
CurvePlotData Staircase(double lift = 0)
{
    CurvePlotData data;
    for (int k = 0; k <= 400; ++k) {
        const double lg = -4 + k * 0.01;
        const double rise = std::clamp((lg - std::log10(3e-3)) / 1.0, 0.0, 1.0);
        data.all.push_back({std::pow(10.0, lg), 100 + 100 * rise + lift});
    }
    data.model = data.all;
    data.currentFrom = 1e-4;
    data.currentTo = 1;
    data.volts = MakeRoundAxis(0, 300 + lift);
    data.i1 = 1e-3;
    data.v1 = 100 + lift;
    data.i2 = 0.1;
    data.v2 = 200 + lift;
    data.inom = 1e-6;  // off the plot: no line
    return data;
}

// Where a value of a series (the chart's first by default) is in the view.
QPointF At(CPlotView& view, QPointF value, QAbstractSeries* series = nullptr)
{
    QChart* chart = view.chart();
    return view.mapFromScene(chart->mapToPosition(value, series ? series : chart->series().constFirst()));
}

QString Row(const std::vector<std::pair<QString, QString>>& rows, const QString& label)
{
    for (const auto& [l, v] : rows)
        if (l == label)
            return v;
    return {};
}

std::vector<SurgeSample> Steps(double v1, double i1, double v2, double i2)
{
    // 0..10 us, a step at 4 us from (v1, i1) to (v2, i2).
    std::vector<SurgeSample> samples;
    for (int k = 0; k <= 1000; ++k) {
        const double t = k * 1e-8;
        samples.push_back({t, t < 4e-6 ? v1 : v2, t < 4e-6 ? i1 : i2});
    }
    return samples;
}

QAction* MenuAction(CCurveDock& dock, const QString& startsWith)
{
    for (QAction* action : dock.PlotMenu()->actions())
        if (action->text().startsWith(startsWith))
            return action;
    return nullptr;
}

}  // namespace

class PlotCursorsTest : public QObject {
    Q_OBJECT

private slots:
    // On the V/I plot: the model's steps, measured points and a pinned curve.
    void cursorsOnTheCurvePlot()
    {
        auto* chart = new CCurveChart;
        CPlotView view(chart);
        view.readOff = [chart](QPointF value) { return chart->ReadAt(value.x(), value.y()); };
        view.resize(1200, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        chart->SetData(Staircase(), QStringLiteral("TESTSTAIR"));
        QApplication::processEvents();

        // A at 1 mA on the 100 V step, B at 100 mA on the 200 V one: dV 100 V, dI 99 mA,
        // dV/dI = 100 / 0.099 = 1.01 kOhm. A pixel is 0.004 decades, 1 % of the current.
        QVERIFY(view.SetCursorAt(0, At(view, {-3, 100})));
        QVERIFY(view.SetCursorAt(1, At(view, {-1, 200})));
        const Reading a = view.Cursor(0)->readings.at(0), b = view.Cursor(1)->readings.at(0);
        QCOMPARE(a.volts, 100.0);
        QCOMPARE(b.volts, 200.0);
        QVERIFY2(std::fabs(a.amps / 1e-3 - 1) < 0.012 && std::fabs(b.amps / 0.1 - 1) < 0.012,
                 qPrintable(QStringLiteral("%1 %2").arg(a.amps).arg(b.amps)));
        std::vector<std::pair<QString, QString>> rows = view.CursorRows();
        QCOMPARE(rows.size(), std::size_t(3));
        QVERIFY2(QRegularExpression(QStringLiteral("^I (99\\d \u00b5A|1\\.0[01] mA), V 100\\.0 V$")).match(Row(rows, "Cursor A")).hasMatch(),
                 qPrintable(Row(rows, "Cursor A")));
        QVERIFY2(QRegularExpression(QString::fromUtf8("^dI (98|99|100)\\.\\d mA, dV 100\\.0 V, dV/dI 1\\.0[0-2] k\u03a9$"))
                     .match(Row(rows, "B - A"))
                     .hasMatch(),
                 qPrintable(Row(rows, "B - A")));

        // Measured points snap the cursor to themselves: (20 mA, 150 V) and (500 mA, 250 V)
        // give dI 480 mA, dV 100 V, dV/dI = 100 / 0.48 = 208 Ohm.
        chart->SetMeasured({{20e-3, 150}, {0.5, 250}});
        QVERIFY(view.SetCursorAt(0, At(view, {std::log10(20e-3), 150})));
        QVERIFY(view.SetCursorAt(1, At(view, {std::log10(0.5), 250})));
        rows = view.CursorRows();
        QCOMPARE(Row(rows, "Cursor A"), QString::fromUtf8("Measured: I 20.0 mA, V 150.0 V"));
        QCOMPARE(Row(rows, "Cursor B"), QString::fromUtf8("Measured: I 500 mA, V 250.0 V"));
        QCOMPARE(Row(rows, "B - A"), QString::fromUtf8("dI 480 mA, dV 100.0 V, dV/dI 208 \u03a9"));
        // Away from the points, the model.
        view.ShowCrosshairAt(At(view, {-3, 120}));
        QVERIFY2(view.CrosshairText().startsWith(QStringLiteral("Model: I ")) && view.CrosshairText().endsWith(QStringLiteral("V 100.0 V")),
                 qPrintable(view.CrosshairText()));

        // Pinned, with another part 500 V higher drawn over it: the crosshair reads the curve
        // nearest the mouse and names it.
        chart->SetMeasured({});
        QVERIFY(chart->Pin(QStringLiteral("TESTSTAIR")));
        chart->SetData(Staircase(500), QStringLiteral("TESTHIGH"));
        QApplication::processEvents();
        view.ShowCrosshairAt(At(view, {-3, 130}));
        QVERIFY2(view.CrosshairText().startsWith(QStringLiteral("TESTSTAIR: I ")) && view.CrosshairText().endsWith(QStringLiteral("V 100.0 V")),
                 qPrintable(view.CrosshairText()));
        view.ShowCrosshairAt(At(view, {-3, 560}));
        QVERIFY2(view.CrosshairText().startsWith(QStringLiteral("Model: I ")) && view.CrosshairText().endsWith(QStringLiteral("V 600.0 V")),
                 qPrintable(view.CrosshairText()));
        // A on the pinned curve, B on the model at the same current: dV 500 V, dI 0.
        QVERIFY(view.SetCursorAt(0, At(view, {-3, 100})));
        QVERIFY(view.SetCursorAt(1, At(view, {-3, 600})));
        QVERIFY2(Row(view.CursorRows(), "B - A").startsWith(QStringLiteral("dI 0 A, dV 500.0 V")), qPrintable(Row(view.CursorRows(), "B - A")));
        // A hidden curve is not read.
        chart->PinnedSeries(0)->setVisible(false);
        view.ShowCrosshairAt(At(view, {-3, 130}));
        QVERIFY2(view.CrosshairText().startsWith(QStringLiteral("Model: ")), qPrintable(view.CrosshairText()));
    }

    // On the surge plot: each corner's voltage and current at the cursor's time, and B - A
    // per corner. The corners step at 4 us: x 1.1 from 100 V, 10 A to 300 V, 30 A; x 0.9
    // from 90 V, 15 A to 270 V, 45 A. A at 2 us, B at 7 us: dt 5 us; dV 200 V, dI 20 A; dV
    // 180 V, dI 30 A.
    void cursorsOnTheSurgePlot()
    {
        auto* chart = new CSurgeChart;
        CPlotView view(chart);
        view.readOff = [chart](QPointF value) { return chart->ReadAt(value.x()); };
        view.resize(1200, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const std::vector<SurgeSample> high = Steps(100, 10, 300, 30), low = Steps(90, 15, 270, 45);
        chart->SetSamples(high, QStringLiteral("TESTSURGE"), {{QStringLiteral("V x 0.9"), low}}, QStringLiteral("V x 1.1"),
                          QStringLiteral("I x 1.1"));
        QApplication::processEvents();
        view.ShowCrosshairAt(At(view, {2, 100}, chart->VoltageSeries()));
        const QStringList lines = view.CrosshairText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], QString::fromUtf8("x 1.1: V 100.0 V, I 10.0 A"));
        QCOMPARE(lines[2], QString::fromUtf8("x 0.9: V 90.00 V, I 15.0 A"));

        QVERIFY(view.SetCursorAt(0, At(view, {2, 100}, chart->VoltageSeries())));
        QVERIFY(view.SetCursorAt(1, At(view, {7, 300}, chart->VoltageSeries())));
        const std::vector<std::pair<QString, QString>> rows = view.CursorRows();
        QCOMPARE(rows.size(), std::size_t(4));
        const QString dt = QString::fromUtf8("dt (4\\.99|5\\.00|5\\.01) \u00b5s, ");
        QVERIFY2(QRegularExpression(QStringLiteral("^") + dt + QStringLiteral("dV 200\\.0 V, dI 20\\.0 A$")).match(Row(rows, "B - A, x 1.1")).hasMatch(),
                 qPrintable(Row(rows, "B - A, x 1.1")));
        QVERIFY2(QRegularExpression(QStringLiteral("^") + dt + QStringLiteral("dV 180\\.0 V, dI 30\\.0 A$")).match(Row(rows, "B - A, x 0.9")).hasMatch(),
                 qPrintable(Row(rows, "B - A, x 0.9")));
        QVERIFY2(Row(rows, "Cursor B").endsWith(QString::fromUtf8("; x 1.1: V 300.0 V, I 30.0 A; x 0.9: V 270.0 V, I 45.0 A")),
                 qPrintable(Row(rows, "Cursor B")));

        // One waveform: no corner names.
        chart->SetSamples(high, QStringLiteral("TESTSURGE"));
        view.NewPlot();
        QVERIFY(view.SetCursorAt(0, At(view, {2, 100}, chart->VoltageSeries())));
        QVERIFY(view.SetCursorAt(1, At(view, {7, 300}, chart->VoltageSeries())));
        QVERIFY2(QRegularExpression(QStringLiteral("^") + dt + QStringLiteral("dV 200\\.0 V, dI 20\\.0 A$")).match(Row(view.CursorRows(), "B - A")).hasMatch(),
                 qPrintable(Row(view.CursorRows(), "B - A")));
    }

    // As the user sets them: a click, Shift+click, the Plot menu at the mouse, Esc; the
    // readout shows them at its top. A drag still zooms and sets no cursor.
    void cursorsByMouseKeysAndMenu()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.resize(500, 640);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        dock.ShowPart(part, &part);
        CPlotView& view = *dock.CurveView();
        const QRectF area = view.mapFromScene(dock.CurveChart()->plotArea()).boundingRect();
        const QPoint left = QPointF(area.left() + area.width() * 0.3, area.center().y()).toPoint();
        const QPoint right = QPointF(area.left() + area.width() * 0.7, area.center().y()).toPoint();
        const auto label = [&](int row) { return dock.Readout()->item(row, 0) ? dock.Readout()->item(row, 0)->text() : QString(); };

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, left);
        QVERIFY(view.Cursor(0));
        QCOMPARE(label(0), QStringLiteral("Cursor A"));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, right);
        QVERIFY(view.Cursor(1));
        QVERIFY(!view.Zoomed());  // a Shift+click is no pan
        // The difference first, where a short table still shows it.
        QCOMPARE(label(0), QStringLiteral("B - A"));
        QCOMPARE(label(1), QStringLiteral("Cursor A"));
        QCOMPARE(label(2), QStringLiteral("Cursor B"));
        // B is to the right, at a higher current and voltage.
        QVERIFY2(dock.ReadoutValue(QStringLiteral("B - A")).startsWith(QStringLiteral("dI ")) &&
                     !dock.ReadoutValue(QStringLiteral("B - A")).contains(QStringLiteral("dV -")),
                 qPrintable(dock.ReadoutValue(QStringLiteral("B - A"))));
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.HasCursors());
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Cursor A")), QString());

        // The Plot menu at the mouse sets them too; opened from the button it cannot.
        QAction* setA = MenuAction(dock, QStringLiteral("Set Cursor &A"));
        QAction* clear = MenuAction(dock, QStringLiteral("Clear Curso&rs"));
        QVERIFY(setA && clear);
        view.SetMenuPoint(QPointF(right));
        setA->trigger();
        QVERIFY(view.Cursor(0));
        QVERIFY(dock.ReadoutValue(QStringLiteral("Cursor A")).startsWith(QStringLiteral("I ")));
        clear->trigger();
        QVERIFY(!view.HasCursors());

        // A drag is a rubber band: it zooms, and a step of the history.
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, left);
        QTest::mouseMove(view.viewport(), QPoint(left.x() + 40, left.y() + 30));
        QTest::mouseMove(view.viewport(), QPoint(right.x(), left.y() + 60));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(right.x(), left.y() + 60));
        QVERIFY(view.Zoomed());
        QVERIFY(!view.HasCursors());
        QVERIFY(view.CanGoBack());
        // A click on a legend entry is the legend's: it hides its curve and sets no cursor.
        dock.CurveView()->ResetZoom();
        const QRectF legend = view.mapFromScene(dock.CurveChart()->legend()->sceneBoundingRect()).boundingRect();
        const auto hidden = [&] {
            int count = 0;
            for (QAbstractSeries* series : dock.CurveChart()->series())
                count += series->isVisible() ? 0 : 1;
            return count;
        };
        bool toggled = false;
        for (double x = legend.left() + 2; x < legend.right() && !toggled; x += 4) {
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPointF(x, legend.center().y()).toPoint());
            toggled = hidden() == 1;
        }
        QVERIFY(toggled);
        QVERIFY(!view.HasCursors());

        // The double click's first click leaves cursor A as it was.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, left);
        QVERIFY(!view.Zoomed());
        QVERIFY(!view.HasCursors());
    }

    // A deep zoom draws the ticks at the new step: several labels, all inside the range
    // (the old step of 2 us would leave one at most in half a microsecond).
    void deepZoomDrawsNewTicks()
    {
        auto* chart = new CSurgeChart;
        CPlotView view(chart);
        view.resize(900, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const std::vector<SurgeSample> samples = Steps(100, 10, 300, 30);
        chart->SetSamples(samples, QStringLiteral("TESTSURGE"));
        QTest::qWait(20);
        view.ZoomAbout(view.mapFromScene(chart->plotArea().center()), 20);
        QTest::qWait(20);
        auto* time = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).constFirst());
        QVERIFY(time && time->max() - time->min() < 0.6);
        QStringList inside;
        for (QGraphicsItem* item : view.scene()->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible()) {
                const QString label = text->toPlainText();
                bool number = false;
                const double us = label.section(QLatin1Char(' '), 0, 0).toDouble(&number);
                if (number && label.endsWith(QString::fromUtf8("\u00b5s")) && us >= time->min() - 1e-9 && us <= time->max() + 1e-9)
                    inside << label;
            }
        QVERIFY2(inside.size() >= 3, qPrintable(inside.join(QStringLiteral(", "))));
    }

    // Back and forward through zooms, pans and Whole Plot, by key and menu; a new zoom after
    // going back drops the steps ahead; another part starts afresh.
    void zoomHistory()
    {
        CMovObj part, other;
        other.m_strName = "TESTOTHER";
        other.m_dV1 = 1000;
        other.m_dV2 = 1650;
        CCurveDock dock;
        dock.resize(500, 640);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        dock.ShowPart(part, &part);
        CPlotView& view = *dock.CurveView();
        auto* volts = qobject_cast<QValueAxis*>(dock.CurveChart()->axes(Qt::Vertical).constFirst());
        QVERIFY(volts);
        const auto range = [&] { return QPointF(volts->min(), volts->max()); };
        const QPointF centre = view.mapFromScene(dock.CurveChart()->plotArea().center());
        QVERIFY(!view.CanGoBack() && !view.CanGoForward());

        const QPointF whole = range();
        view.ZoomAbout(centre, 2);
        const QPointF first = range();
        view.ZoomAbout(centre, 2);
        const QPointF second = range();
        QVERIFY(first != whole && second != first);
        QTest::keyClick(&view, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(range(), first);
        QTest::keyClick(&view, Qt::Key_Backspace);
        QCOMPARE(range(), whole);
        QVERIFY(!view.Zoomed());
        QVERIFY(!view.CanGoBack());
        QTest::keyClick(&view, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(range(), first);
        QVERIFY(view.Zoomed());
        QVERIFY(view.CanGoForward());
        // A new zoom here: the second zoom is gone from ahead.
        view.ZoomAbout(centre, 4);
        const QPointF third = range();
        QVERIFY(!view.CanGoForward());
        // Whole Plot is a step too: back from it is the zoom before.
        MenuAction(dock, QStringLiteral("&Whole Plot"))->trigger();
        QCOMPARE(range(), whole);
        MenuAction(dock, QStringLiteral("Zoom Bac&k"))->trigger();
        QCOMPARE(range(), third);
        MenuAction(dock, QStringLiteral("Zoom Bac&k"))->trigger();
        QCOMPARE(range(), first);
        MenuAction(dock, QStringLiteral("Zoom &Forward"))->trigger();
        QCOMPARE(range(), third);

        // Another part: no history, and Whole Plot shows that part whole.
        dock.ShowPart(other, &other);
        const QPointF otherWhole = range();
        QVERIFY(otherWhole.y() > 1650);
        QVERIFY(!view.CanGoBack() && !view.CanGoForward());
        view.ZoomAbout(centre, 3);
        view.ResetZoom();
        QCOMPARE(range(), otherWhole);
        // Each plot has its own.
        QVERIFY(!dock.SurgeView()->CanGoBack());
    }
};

QTEST_MAIN(PlotCursorsTest)
#include "PlotCursorsTest.moc"
