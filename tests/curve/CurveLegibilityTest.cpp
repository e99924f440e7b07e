// Every text of the V/I Curve window whole and inside its plot, at the scale and in the
// theme the test runs in (QT_SCALE_FACTOR; MOV_TEST_THEME=dark for a dark desktop theme
// with its larger font). Real ngspice runs fill the readout and the surge plot.
#include "AppTestSupport.h"
#include "CurveChart.h"
#include "CurveDock.h"
#include "PlotView.h"
#include "DarkTheme.h"
#include "Library.h"
#include "Resources.h"
#include "SpreadTab.h"
#include "SurgeTab.h"

#include <QAction>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QLineSeries>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QScreen>
#include <QStyle>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTextDocument>
#include <QValueAxis>

namespace {
// One visible text of a plot. The box is in viewport pixels, so Faults() can compare it directly
// with the viewport's rectangle.
struct Text {
    QString text;
    QRectF box;  // in the view's coordinates
};

// Walks every item of the scene instead of asking the chart for its labels, so axis numbers,
// titles and legend entries are found along with the chart's own labels. Only the two Qt text item
// classes are recognised; text painted by another kind of item is not seen.
std::vector<Text> TextsOf(QChartView& view)
{
    std::vector<Text> texts;
    for (QGraphicsItem* item : view.scene()->items()) {
        // A hidden item keeps its text and geometry and would give faults that nobody can see on
        // the screen.
        if (!item->isVisible())
            continue;
        QString text;
        QRectF box;
        if (auto* t = dynamic_cast<QGraphicsTextItem*>(item)) {
            text = t->toPlainText();
            // The glyphs, not the text document's margins.
            const qreal m = t->document()->documentMargin();
            // mapToScene() gives a polygon, and its bounding rectangle is upright again, so a
            // title turned by 90 degrees gets a tall, narrow box.
            box = t->mapToScene(t->boundingRect().adjusted(m, m, -m, -m)).boundingRect();
        } else if (auto* s = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
            text = s->text();
            box = s->sceneBoundingRect();
        } else {
            continue;
        }
        if (!text.trimmed().isEmpty())
            texts.push_back({text, view.mapFromScene(box).boundingRect()});
    }
    return texts;
}

// What is wrong with the plot's texts: cut to "...", outside the view, or over another.
QStringList Faults(QChartView& view)
{
    QStringList faults;
    const std::vector<Text> texts = TextsOf(view);
    const QRectF inside = QRectF(view.viewport()->rect());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Text& t = texts[i];
        // Both spellings of the ellipsis count: three full stops and the single character U+2026.
        // This looks at the string the item holds, so a label shortened before it was set is found
        // too.
        if (t.text.contains(QStringLiteral("...")) || t.text.contains(QChar(0x2026)))
            faults << QStringLiteral("cut: \"%1\"").arg(t.text);
        if (!inside.contains(t.box))
            faults << QStringLiteral("outside the plot: \"%1\"").arg(t.text);
        // A line's box holds the font's leading above and below the glyphs.
        const auto ink = [](const QRectF& box) { return box.adjusted(1, box.height() * 0.15, -1, -box.height() * 0.15); };
        // Starting at i + 1 reports each pair once and never compares a text with itself. With the
        // 15 % trim, a box 20 pixels high loses 3 at the top and 3 at the bottom, so two stacked
        // lines may overlap by up to 6 pixels without a fault.
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            if (ink(t.box).intersects(ink(texts[j].box)))
                faults << QStringLiteral("\"%1\" over \"%2\"").arg(t.text, texts[j].text);
    }
    return faults;
}

// The Inom and limit labels off both lines.
QStringList LabelsOverLines(CCurveChart& chart)
{
    QStringList faults;
    std::vector<double> lines;
    // A line that is not in the chart, or has no points, has no position to compare. The first
    // point stands for the whole line because only its x is used, which holds as long as the line
    // is vertical.
    for (QLineSeries* line : {chart.InomLine(), chart.LimitLine()})
        if (chart.series().contains(line) && line->count() > 0)
            lines.push_back(chart.mapToPosition(line->at(0), line).x());
    for (QGraphicsSimpleTextItem* label : {chart.InomLabel(), chart.LimitLabel()}) {
        if (!label->isVisible())
            continue;
        // This box is in scene coordinates and the line positions are in the chart's, so comparing
        // them relies on the chart sitting at the scene's origin.
        const QRectF box = label->sceneBoundingRect();
        // Each label is tested against both lines, so the Inom label lying over the limit line is
        // found as well. The comparison is strict: a label that just touches a line passes.
        for (const double x : lines)
            if (x > box.left() && x < box.right())
                faults << QStringLiteral("\"%1\" crossed by a line").arg(label->text());
    }
    return faults;
}

// Readout cells whose text does not fit the cell, wrapped as it is.
QStringList CutCells(QTableWidget& table)
{
    QStringList faults;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            // item() is null for a cell that was never filled.
            if (!item)
                continue;
            // Qt's common style keeps this margin free on both sides of an item's text, so the
            // text has less width than the cell.
            const int margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
            const QRect cell = table.visualItemRect(item).adjusted(margin, 0, -margin, 0);
            // The height of 10000 leaves the wrapped text room to grow, so the result is the
            // height it needs at this width. A single word wider than the cell cannot wrap and
            // shows up as too much width instead.
            const QRect needed = table.fontMetrics().boundingRect(QRect(0, 0, cell.width(), 10000),
                                                                  Qt::TextWordWrap, item->text());
            if (needed.width() > cell.width() || needed.height() > cell.height())
                faults << QStringLiteral("readout cut: \"%1\"").arg(item->text());
        }
    return faults;
}

// The tick labels of one axis of a chart in a view, in order along it (left to right,
// bottom to top).
QStringList AxisLabels(QChartView& view, Qt::Orientation orientation)
{
    const QRectF area = view.mapFromScene(view.chart()->plotArea()).boundingRect();
    std::vector<Text> texts;
    for (const Text& t : TextsOf(view)) {
        if (orientation == Qt::Horizontal ? t.box.top() >= area.bottom() - 1 && t.box.bottom() < area.bottom() + 40
                                          : t.box.right() <= area.left() + 1 && t.box.center().y() <= area.bottom() + 10)
            texts.push_back(t);
    }
    std::sort(texts.begin(), texts.end(), [&](const Text& a, const Text& b) {
        return orientation == Qt::Horizontal ? a.box.center().x() < b.box.center().x() : a.box.center().y() > b.box.center().y();
    });
    QStringList labels;
    for (const Text& t : texts)
        labels << t.text;
    return labels;
}

// Clicks the button and waits up to 60 seconds for the run to end. wait() counts only signals that
// arrive after it starts, so runFinished has to come from the event loop, not from within click().
// True means only that the run ended; the caller checks for a result itself.
bool WaitRun(CCurveDock& dock, QPushButton* button)
{
    QSignalSpy finished(&dock, &CCurveDock::runFinished);
    button->click();
    return finished.wait(60000);
}

// A library of the one part, written as the program writes it.
QString LibraryOf(const QString& folder, const QString& name, double v1, double i2, double v2, double inom)
{
    std::vector<CMovObj> parts(1);
    CMovObj& part = parts[0];
    part.m_strName = name.toStdString();
    part.m_dV1 = v1;
    part.m_dI2 = i2;
    part.m_dV2 = v2;
    part.m_dInom = inom;
    const std::string bytes = WriteLibrary(parts);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".lib");
    QFile file(path);
    // Opened without QIODevice::Text and written by size, so the bytes go to disk unchanged.
    // Failure is reported as an empty path, because QVERIFY cannot be used in a function that
    // returns a value.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0)
        return {};
    return path;
}
}  // namespace

class CurveLegibilityTest : public QObject, AppTestBase {
    Q_OBJECT

    // mov started on the library, its V/I Curve window shown with a plot; nullptr if not.
    CCurveDock* StartWithCurve(const QString& library)
    {
        m_app = std::make_unique<CMovApp>();
        m_app->InitInstance({library});
        m_app->m_bShowAboutAtStart = false;
        CMainFrame& frame = *m_app->MainFrame();
        if (!QTest::qWaitForWindowExposed(&frame))
            return nullptr;
        if (!frame.CurveDockShown())
            frame.Action(ID_VIEW_CURVE)->trigger();
        CCurveDock& dock = *frame.CurveDock();
        return QTest::qWaitFor([&] { return dock.isVisible() && dock.ShowsPlot(); }) ? &dock : nullptr;
    }

private slots:
    void initTestCase()
    {
        // Theme and font are set before a row creates its CMovApp, so the windows are laid out
        // with the larger font from the start.
        if (qgetenv("MOV_TEST_THEME") == "dark") {
            UseDarkTheme();
            QFont font = QApplication::font();
            font.setPointSizeF(11);
            QApplication::setFont(font);
        }
        QVERIFY(PrepareTestCase());
    }
    void init() { PrepareTest(); }
    void cleanup() { CloseApp(); }

    // The log axes: decades and 1-2-5 steps where their labels fit, finer steps where fewer
    // than three would show, never one label over another. Each case: the size of the
    // plot, the axes' ranges and the labels expected, worked out beside it.
    void logAxesLabelTheirSteps_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("iFrom");
        QTest::addColumn<double>("iTo");
        QTest::addColumn<double>("vFrom");
        QTest::addColumn<double>("vTo");
        QTest::addColumn<QStringList>("currents");
        QTest::addColumn<QStringList>("voltages");
        // Eight decades over about 800 px: 100 px a decade holds a decade's label but not
        // 1-2-5 (30 px from 1 to 2); 10 uA and 1 kA sit on the edges, where they would run
        // under the voltage labels or past the plot.
        // 700 V to 3.5 kV over about 500 px: 1-2-5 gives only 1 kV and 2 kV; 1..9 fits
        // (33 px from 900 V to 1 kV).
        QTest::newRow("wide") << QSize(900, 600) << 1e-5 << 1e3 << 700.0 << 3500.0
                              << QStringList{"100\u00b5A", "1mA", "10mA", "100mA", "1A", "10A", "100A"}
                              << QStringList{"700 V", "800 V", "900 V", "1 kV", "2 kV", "3 kV"};
        // A narrow plot, about 240 x 190 px: 30 px a decade takes every second decade; from
        // 900 V to 1 kV are 12 px, too close, so 1, 2, 3 kV.
        QTest::newRow("narrow") << QSize(300, 300) << 1e-5 << 1e3 << 700.0 << 3500.0
                                << QStringList{"100\u00b5A", "10mA", "1A", "100A"}
                                << QStringList{"1 kV", "2 kV", "3 kV"};
        // Two decades of current and three of voltage with room: 1-2-5 steps on both (1 mA
        // and 100 mA on the edges, where they would run under the voltage labels or past the
        // plot).
        QTest::newRow("1-2-5") << QSize(900, 600) << 1e-3 << 0.1 << 10.0 << 1e4
                               << QStringList{"2mA", "5mA", "10mA", "20mA", "50mA"}
                               << QStringList{"10 V", "20 V", "50 V", "100 V", "200 V", "500 V", "1 kV", "2 kV", "5 kV", "10 kV"};
        // Within one 1-2-5 step: 1 mA to 3 mA gives only 2 mA (1 and 3 mA on the edges),
        // so steps of 0.5 mA; 2.1 to 4.9 kV gives 3 and 4 kV, so steps of 500 V.
        QTest::newRow("finer") << QSize(900, 600) << 1e-3 << 3e-3 << 2100.0 << 4900.0
                               << QStringList{"1.5mA", "2.0mA", "2.5mA"}
                               << QStringList{"2.5 kV", "3.0 kV", "3.5 kV", "4.0 kV", "4.5 kV"};
    }
    void logAxesLabelTheirSteps()
    {
        QFETCH(QSize, size);
        QFETCH(double, iFrom);
        QFETCH(double, iTo);
        QFETCH(double, vFrom);
        QFETCH(double, vTo);
        QFETCH(QStringList, currents);
        QFETCH(QStringList, voltages);
        auto* chart = new CCurveChart;
        CPlotView view(chart);
        view.resize(size);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A straight line in log-log terms from (1e-5 A, 1 V) to (1e3 A, 1e5 V).
        CurvePlotData data;
        for (int k = 0; k <= 80; ++k)
            data.all.push_back({std::pow(10.0, -5 + k * 0.1), std::pow(10.0, k * 0.0625)});
        data.model = data.all;
        data.currentFrom = 1e-5;
        data.currentTo = 1e3;
        data.volts = {0, 1e5, 1e4};
        data.i1 = 1e-3;
        data.v1 = 10;
        data.i2 = 10;
        data.v2 = 1e3;
        data.inom = 1;
        chart->SetData(data, QStringLiteral("TESTLOG"));
        chart->SetLogVoltage(true);
        // As a zoom leaves them.
        chart->axes(Qt::Horizontal).constFirst()->setRange(std::log10(iFrom), std::log10(iTo));
        chart->axes(Qt::Vertical).constFirst()->setRange(std::log10(vFrom), std::log10(vTo));
        QTest::qWait(50);
        QApplication::processEvents();
        const QStringList faults = Faults(view);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const QStringList shownI = AxisLabels(view, Qt::Horizontal);
        const QStringList shownV = AxisLabels(view, Qt::Vertical);
        QVERIFY2(shownI.size() >= 3 && shownV.size() >= 3, qPrintable(shownI.join(' ') + " | " + shownV.join(' ')));
        // The sizes above are for the default font; a larger one may label fewer ticks.
        if (qgetenv("MOV_TEST_THEME") != "dark") {
            QCOMPARE(shownI, currents);
            QCOMPARE(shownV, voltages);
        }
    }

    // After a 2 kV surge on 230 V AC with three corners and its Monte Carlo, both plots keep
    // a usable height: at least 45 % of their tab (200 px in a tab of 450 or more), their
    // curves at least 30 %; in the default window and in a small floating dock.
    void plotsKeepTheirHeight_data()
    {
        QTest::addColumn<QSize>("dock");  // empty: docked, as the window starts
        QTest::newRow("default window") << QSize();
        QTest::newRow("small dock") << QSize(420, 440);
    }
    void plotsKeepTheirHeight()
    {
        QFETCH(QSize, dock);
        const QString library = LibraryOf(m_tmp.path(), QStringLiteral("TESTROOM"), 430, 100, 710, 100);
        QVERIFY(!library.isEmpty());
        CCurveDock* shown = StartWithCurve(library);
        QVERIFY(shown);
        CMainFrame& frame = *m_app->MainFrame();
        CCurveDock& curve = *shown;
        if (!dock.isEmpty()) {
            curve.setFloating(true);
            curve.resize(dock);
        }
        CSurgeTab& surge = *curve.SurgeTab();
        curve.Tabs()->setCurrentWidget(&surge);
        surge.WaveChoice()->setCurrentIndex(surge.WaveChoice()->findData(static_cast<int>(SurgeWave::CombinationWave)));
        surge.LevelField()->setText(QStringLiteral("2000"));
        surge.LineChoice()->setCurrentIndex(surge.LineChoice()->findData(QStringLiteral("230ac")));
        surge.ToleranceChoice()->setCurrentIndex(surge.ToleranceChoice()->findData(10.0));
        curve.SpreadTab()->SamplesField()->setValue(20);
        // Before a run the choices are what there is to look at.
        QTest::qWait(50);
        QVERIFY(!surge.ChoicesFold()->IsFolded() && !curve.SpreadTab()->ChoicesFold()->IsFolded());
        QVERIFY(WaitRun(curve, curve.SurgeButton()));
        QVERIFY2(curve.BenchResult() && curve.BenchResult()->corners.size() == 3, qPrintable(curve.Message()));
        QVERIFY2(curve.SpreadTab()->Run(), qPrintable(curve.Message()));
        QStringList faults;
        for (CDockTab* tab : {static_cast<CDockTab*>(&surge), static_cast<CDockTab*>(curve.SpreadTab())}) {
            curve.Tabs()->setCurrentWidget(tab);
            QTest::qWait(150);
            const int height = tab->height();
            const int plot = tab->View()->height();
            const int curves = static_cast<int>(tab->View()->chart()->plotArea().height());
            const QString what = QStringLiteral("%1: the plot %2 px, its curves %3 px of the tab's %4 px")
                                     .arg(tab->RunName()).arg(plot).arg(curves).arg(height);
            qInfo("%s", qPrintable(what));
            if (plot < 0.45 * height || (height >= 450 && plot < 200) || curves < 0.3 * height)
                faults << what;
        }
        // The surge's voltage axis labels every tick it draws, none dropped for want of room.
        curve.Tabs()->setCurrentWidget(&surge);
        QTest::qWait(100);
        const QStringList volts = AxisLabels(*curve.SurgeView(), Qt::Vertical);
        const auto* axis = qobject_cast<QValueAxis*>(curve.SurgeChart()->axes(Qt::Vertical, curve.SurgeChart()->VoltageSeries()).value(0));
        QVERIFY(axis);
        const double step = axis->tickInterval();
        int ticks = 0;
        for (double at = axis->tickAnchor() + std::ceil((axis->min() - axis->tickAnchor()) / step - 1e-9) * step; at <= axis->max() + 1e-9 * step; at += step)
            ++ticks;
        if (volts.size() < 2 || volts.size() != ticks)
            faults << QStringLiteral("surge voltage labels: %1 of %2 ticks: %3").arg(volts.size()).arg(ticks).arg(volts.join(QStringLiteral(", ")));
        // The main window still fits the screen.
        if (!frame.screen()->availableGeometry().contains(frame.frameGeometry()))
            faults << QStringLiteral("the main window runs off the screen");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // Folded, a label's key opens the rows at its field: Alt+L to the level.
        curve.Tabs()->setCurrentWidget(&surge);
        surge.ChoicesFold()->SetFolded(true);
        QVERIFY(!surge.LevelField()->isVisible());
        QWidget* window = curve.isFloating() ? static_cast<QWidget*>(&curve) : static_cast<QWidget*>(&frame);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_L, Qt::AltModifier);
        QTRY_VERIFY(surge.LevelField()->isVisible());
        QTRY_VERIFY(surge.LevelField()->hasFocus());
        QVERIFY(!surge.ChoicesFold()->IsFolded());
        // A button's key too: Alt+C opens the rows and the Circuit dialog.
        surge.ChoicesFold()->SetFolded(true);
        bool dialogShown = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, &closer, [&] {
            if (surge.CircuitDialog()->isVisible()) {
                dialogShown = true;
                surge.CircuitDialog()->reject();
            }
        });
        closer.start(50);
        QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(dialogShown);
        QVERIFY(!surge.ChoicesFold()->IsFolded());
        // By the keyboard alone: Space on the fold button folds them, the focus going on to
        // Choices, whose Space opens them again.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        surge.ChoicesFold()->FoldButton()->setFocus();
        QTRY_VERIFY(surge.ChoicesFold()->FoldButton()->hasFocus());
        QTest::keyClick(surge.ChoicesFold()->FoldButton(), Qt::Key_Space);
        QTRY_VERIFY(surge.ChoicesFold()->IsFolded());
        QVERIFY(surge.ChoicesFold()->OpenButton()->hasFocus());
        QTest::keyClick(surge.ChoicesFold()->OpenButton(), Qt::Key_Space);
        QTRY_VERIFY(!surge.ChoicesFold()->IsFolded());
        QVERIFY(surge.ChoicesFold()->FoldButton()->hasFocus());
        // Opened by hand, the rows stay open when the tab's height changes.
        curve.resize(curve.width(), curve.height() - 10);
        QTest::qWait(50);
        QVERIFY(!surge.ChoicesFold()->IsFolded());
    }

    void everyTextWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("v1");
        QTest::addColumn<double>("i2");
        QTest::addColumn<double>("v2");
        QTest::addColumn<double>("inom");
        QTest::newRow("18 V") << "TEST18" << 18.0 << 5.0 << 40.0 << 5.0;
        QTest::newRow("430 V") << "TEST430" << 430.0 << 100.0 << 710.0 << 100.0;
        QTest::newRow("4 kV") << "TEST4K" << 2500.0 << 100.0 << 4100.0 << 100.0;
        // The limit close to Inom: the two labels side by side.
        QTest::newRow("limit near Inom") << "TESTCLOSE" << 220.0 << 100.0 << 325.0 << 60.0;
    }
    void everyTextWhole()
    {
        QFETCH(QString, name);
        QFETCH(double, v1);
        QFETCH(double, i2);
        QFETCH(double, v2);
        QFETCH(double, inom);
        const QString library = LibraryOf(m_tmp.path(), name, v1, i2, v2, inom);
        QVERIFY(!library.isEmpty());
        CCurveDock* shown = StartWithCurve(library);
        QVERIFY(shown);
        CMainFrame& frame = *m_app->MainFrame();
        CCurveDock& dock = *shown;
        QVERIFY(WaitRun(dock, dock.SimulateButton()));
        QVERIFY2(dock.DcResult(), qPrintable(dock.Message()));
        QVERIFY(WaitRun(dock, dock.SurgeButton()));
        QVERIFY2(dock.SurgeResult(), qPrintable(dock.Message()));
        QTest::qWait(100);

        QStringList faults;
        for (QChartView* view : {dock.CurveView(), dock.SurgeView()}) {
            dock.Tabs()->setCurrentWidget(view->parentWidget());
            QTest::qWait(100);
            for (const QString& f : Faults(*view))
                faults << (view == dock.CurveView() ? QStringLiteral("V/I: ") : QStringLiteral("surge: ")) + f;
        }
        faults << LabelsOverLines(*dock.CurveChart());
        // The voltage axis on a log scale too.
        dock.Tabs()->setCurrentWidget(dock.CurveTab());
        dock.CurveTab()->SetLogVoltage(true);
        QTest::qWait(100);
        for (const QString& f : Faults(*dock.CurveView()))
            faults << QStringLiteral("V/I, log voltage: ") + f;
        if (AxisLabels(*dock.CurveView(), Qt::Vertical).size() < 3)
            faults << QStringLiteral("V/I, log voltage: fewer than three labels: ") + AxisLabels(*dock.CurveView(), Qt::Vertical).join(' ');
        faults << LabelsOverLines(*dock.CurveChart());
        dock.CurveTab()->SetLogVoltage(false);
        faults << CutCells(*dock.Readout());
        // The window stays on the screen, its status line too.
        const QRect screen = frame.screen()->availableGeometry();
        if (!screen.contains(frame.frameGeometry()))
            faults << QStringLiteral("the main window (%1 x %2) runs off the %3 x %4 screen")
                          .arg(frame.frameGeometry().width()).arg(frame.frameGeometry().height())
                          .arg(screen.width()).arg(screen.height());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(CurveLegibilityTest)
#include "CurveLegibilityTest.moc"
