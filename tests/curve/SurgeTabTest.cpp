// The Surge tab's time window and the V/I Curve window's CSV of every drawn curve, on Qt's
// offscreen platform with real ngspice runs.

#include "CurveChart.h"
#include "CurveDock.h"
#include "Csv.h"
#include "FoldingChoices.h"
#include "Library.h"
#include "ModelCurve.h"
#include "PlotView.h"
#include "SpreadTab.h"
#include "SurgeTab.h"
#include "SurgeTabSupport.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <map>
#include <set>

namespace {

constexpr int kRunWait = 120000;

CMovObj Part(const char* name, double v1, double v2)
{
    CMovObj p;
    p.m_strName = name;
    p.m_dV1 = v1;
    p.m_dV2 = v2;
    return p;
}

std::vector<CsvRecord> ReadCsv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<CsvRecord> records;
    std::string error;
    if (!ParseCsv(file.readAll().toStdString(), records, error))
        qWarning("%s", error.c_str());
    return records;
}

// The significant digits of a number as written ("1.25e-05": 3).
int Digits(const std::string& text)
{
    int digits = 0;
    bool leading = true;
    for (const char c : text) {
        if (c == 'e' || c == 'E')
            break;
        if (c < '0' || c > '9')
            continue;
        if (c != '0')
            leading = false;
        digits += leading ? 0 : 1;
    }
    return digits;
}

bool Near(double a, double b, double relative) { return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b)); }

}  // namespace

class SurgeTabTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ngspice")).isEmpty())
            QSKIP("ngspice is not installed");
        QVERIFY(m_tmp.isValid());
    }

    // A window of the run: the plot's time axis and the CSV's rows keep inside it, every
    // corner's columns with it; bad windows are named and the whole run is shown.
    void windowCutsThePlotAndTheCsv()
    {
        const CMovObj part = Part("DEMO-WINDOW", 220, 325);
        CCurveDock dock;
        CSurgeTab& tab = OpenSurge(dock, part, SurgeWave::Current8_20);
        Select(tab.ToleranceChoice(), 10.0);
        QVERIFY2(RunSurge(dock), qPrintable(dock.Message()));
        const SurgeResult& bench = *dock.BenchResult();
        QCOMPARE(bench.corners.size(), std::size_t(3));
        const QValueAxis* time = qobject_cast<QValueAxis*>(dock.SurgeChart()->axes(Qt::Horizontal).first());
        QCOMPARE(time->min(), 0.0);

        tab.WindowFromField()->setText(QStringLiteral("5"));
        tab.WindowToField()->setText(QStringLiteral("30"));
        emit tab.WindowToField()->editingFinished();
        // 5 to 30 us on round steps of 5.
        QCOMPARE(time->min(), 5.0);
        QCOMPARE(time->max(), 30.0);
        for (const QPointF& p : dock.SurgeChart()->VoltageSeries()->points())
            QVERIFY(p.x() >= 5 - 1e-9 && p.x() <= 30 + 1e-9);
        QVERIFY2(dock.SurgeChart()->title().contains(QStringLiteral("; 5 to 30 \u00b5s")),
                 qPrintable(dock.SurgeChart()->title()));

        const QString csv = m_tmp.filePath(QStringLiteral("window.csv"));
        QCOMPARE(dock.ExportTo(csv), QString());
        const std::vector<CsvRecord> rows = ReadCsv(csv);
        QVERIFY(rows.size() > 20);
        const std::vector<std::string> header = {"time_s", "voltage_V_0.9", "current_A_0.9", "voltage_V_1", "current_A_1",
                                                 "voltage_V_1.1", "current_A_1.1"};
        QCOMPARE(rows[0].fields, header);
        // The first corner's own samples inside the window, row for row.
        std::vector<SurgeSample> inside;
        for (const SurgeSample& s : bench.corners[0].samples)
            if (s.time >= 5e-6 && s.time <= 30e-6)
                inside.push_back(s);
        QCOMPARE(rows.size() - 1, inside.size());
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const std::vector<std::string>& f = rows[k].fields;
            QCOMPARE(f.size(), header.size());
            // No float noise in the time column: at most 12 significant digits.
            QVERIFY2(Digits(f[0]) <= 12, f[0].c_str());
            QVERIFY(Near(std::stod(f[0]), inside[k - 1].time, 1e-9));
            QCOMPARE(std::stod(f[1]), inside[k - 1].voltage);
            QCOMPARE(std::stod(f[2]), inside[k - 1].current);
        }

        // Only an end: from the run's start.
        tab.WindowFromField()->clear();
        emit tab.WindowFromField()->editingFinished();
        QCOMPARE(time->min(), 0.0);
        QCOMPARE(time->max(), 30.0);

        // Bad windows: named, and the whole run is drawn.
        struct Bad {
            const char* from;
            const char* to;
            const char* said;
        };
        for (const Bad& bad : {Bad{"abc", "30", "\"abc\" is not a number"}, Bad{"30", "5", "ends before it starts"},
                               Bad{"900", "1000", "has no sample"}}) {
            tab.WindowFromField()->setText(QString::fromLatin1(bad.from));
            tab.WindowToField()->setText(QString::fromLatin1(bad.to));
            emit tab.WindowToField()->editingFinished();
            QVERIFY2(dock.Message().contains(QString::fromLatin1(bad.said)), qPrintable(dock.Message()));
            QCOMPARE(time->min(), 0.0);
            QVERIFY(time->max() >= bench.corners[0].samples.back().time * 1e6 - 1e-6);
        }

        // The window is a choice the settings keep.
        tab.WindowFromField()->setText(QStringLiteral("2.5"));
        tab.WindowToField()->clear();
        CCurveDock other;
        other.SurgeTab()->SetChoices(tab.Choices());
        QCOMPARE(other.SurgeTab()->WindowFromField()->text(), QStringLiteral("2.5"));
        QCOMPARE(other.SurgeTab()->WindowToField()->text(), QString());
    }

    // The fast transient at a level its standard names: one pulse run, the burst's energy
    // beside it as 75 times that pulse's, and said to be so.
    void fastTransientShowsTheBurstEnergy()
    {
        const CMovObj part = Part("DEMO-EFT", 430, 710);
        CCurveDock dock;
        CSurgeTab& tab = OpenSurge(dock, part, SurgeWave::FastTransient);
        tab.LevelField()->setText(QStringLiteral("level3"));
        QVERIFY2(RunSurge(dock), qPrintable(dock.Message()));
        const SurgeCorner& c = dock.BenchResult()->corners.front();
        QCOMPARE(c.pulses, 1);
        QVERIFY(c.energy > 0);
        const QString burst = dock.ReadoutValue(QStringLiteral("Burst energy"));
        QVERIFY2(burst.startsWith(FormatSi(75 * c.energy, QStringLiteral("J"))), qPrintable(dock.ReadoutText()));
        QVERIFY2(burst.contains(QStringLiteral("75 pulses; 1 simulated, x 75")), qPrintable(burst));
        QVERIFY2(dock.ReadoutValue(QStringLiteral("Surge")).contains(QStringLiteral("fast transient 5/50 ns 2000 V")),
                 qPrintable(dock.ReadoutText()));
    }

    // A pinned surge stays on the plot under the next runs, another part's too, and its
    // voltage and current reach the CSV read at the new run's times.
    void pinnedRunInTheSurgeCsv()
    {
        const CMovObj first = Part("DEMO-RUN-A", 220, 325);
        const CMovObj second = Part("DEMO-RUN-B", 180, 270);
        CCurveDock dock;
        CSurgeTab& tab = OpenSurge(dock, first, SurgeWave::Current8_20);
        QVERIFY(!dock.PinCurve());  // nothing ran yet
        tab.LevelField()->setText(QStringLiteral("100"));
        QVERIFY2(RunSurge(dock), qPrintable(dock.Message()));
        QVERIFY(dock.PinCurve());
        QCOMPARE(tab.Pinned().front().name, QStringLiteral("DEMO-RUN-A 8/20 100 A"));
        dock.ShowPart(second, &second);
        tab.LevelField()->setText(QStringLiteral("200"));
        QVERIFY2(RunSurge(dock), qPrintable(dock.Message()));
        QCOMPARE(tab.Pinned().size(), std::size_t(1));
        QStringList legend;
        for (QAbstractSeries* series : dock.SurgeChart()->series())
            legend << series->name();
        QVERIFY2(legend.contains(QStringLiteral("DEMO-RUN-A 8/20 100 A")), qPrintable(legend.join(QLatin1Char('|'))));

        const QString csv = m_tmp.filePath(QStringLiteral("pinned-run.csv"));
        QCOMPARE(dock.ExportTo(csv), QString());
        const std::vector<CsvRecord> rows = ReadCsv(csv);
        QVERIFY(rows.size() > 20);
        QCOMPARE(rows[0].fields, (std::vector<std::string>{"time_s", "voltage_V", "current_A", "voltage_V_pinned:DEMO-RUN-A 8/20 100 A",
                                                           "current_A_pinned:DEMO-RUN-A 8/20 100 A"}));
        // The 8/20 currents peak at their levels, 200 A and the pinned 100 A (1 %: the rows
        // fall near, not on, the pinned run's peak).
        double peak = 0, pinnedPeak = 0;
        for (std::size_t k = 1; k < rows.size(); ++k) {
            QCOMPARE(rows[k].fields.size(), std::size_t(5));
            peak = std::max(peak, std::stod(rows[k].fields[2]));
            if (!rows[k].fields[4].empty())
                pinnedPeak = std::max(pinnedPeak, std::stod(rows[k].fields[4]));
        }
        QVERIFY2(Near(peak, 200, 0.01), qPrintable(QString::number(peak)));
        QVERIFY2(Near(pinnedPeak, 100, 0.01), qPrintable(QString::number(pinnedPeak)));

        dock.ClearPinned();
        QVERIFY(tab.Pinned().empty());
        QCOMPARE(dock.ExportTo(csv), QString());
        QCOMPARE(ReadCsv(csv)[0].fields.size(), std::size_t(3));
    }

    // A pinned run draws on its own: after the part changes, and in a library window shown
    // again; its crosshair names it. Clearing it leaves the empty plot.
    void pinnedRunDrawsOnItsOwn()
    {
        const CMovObj first = Part("DEMO-ALONE-A", 220, 325);
        const CMovObj second = Part("DEMO-ALONE-B", 180, 270);
        CCurveDock dock;
        dock.resize(460, 760);
        dock.show();
        QObject windowA, windowB;
        dock.SetDocument(&windowA);
        dock.ShowPart(first, &first);
        CSurgeTab& tab = *dock.SurgeTab();
        dock.Tabs()->setCurrentWidget(&tab);
        Select(tab.WaveChoice(), static_cast<int>(SurgeWave::Current8_20));
        tab.LevelField()->setText(QStringLiteral("100"));
        QVERIFY2(RunSurge(dock), qPrintable(dock.Message()));
        QVERIFY(dock.PinCurve());
        const QString name = QStringLiteral("DEMO-ALONE-A 8/20 100 A");
        CSurgeChart& chart = *dock.SurgeChart();
        // The drawn series of the chart by name, with their point counts.
        const auto drawn = [&] {
            std::map<QString, qsizetype> series;
            for (QAbstractSeries* s : chart.series())
                if (auto* line = qobject_cast<QLineSeries*>(s); line && line->isVisible())
                    series[line->name()] = line->count();
            return series;
        };
        const auto check = [&](const char* when) {
            const auto series = drawn();
            QVERIFY2(series.count(name) && series.at(name) > 20, when);
            // The part has no run: no empty voltage or current in the legend.
            QVERIFY2(series.size() == 1, when);
            // The voltage axis covers the pinned run, the 8/20 current's clamp near 400 V.
            double peak = 0;
            for (const SurgeSample& s : tab.Pinned().front().samples)
                peak = std::max(peak, s.voltage);
            auto* volts = qobject_cast<QValueAxis*>(chart.axes(Qt::Vertical).constFirst());
            QVERIFY2(volts && volts->max() * chart.VoltageScale() >= peak, when);
            // The crosshair reads it, by name, at 20 us.
            const std::optional<ReadOff> read = chart.ReadAt(20);
            QVERIFY2(read && read->text.contains(name), when);
        };
        dock.ShowPart(second, &second);
        QVERIFY(!dock.BenchResult());
        check("after the part changed");
        if (QTest::currentTestFailed())
            return;
        // Another window and back, with another part: the pin is kept, the run is not.
        dock.SetDocument(&windowB);
        dock.ShowPart(first, &first);
        dock.SetDocument(&windowA);
        dock.ShowPart(second, &second);
        QVERIFY(!dock.BenchResult());
        check("in the window shown again");
        if (QTest::currentTestFailed())
            return;
        // A new time window is a new plot of the pin alone: no crosshair, cursor or zoom of
        // the old one is left.
        CPlotView& view = *dock.SurgeView();
        QLineSeries* pin = nullptr;
        for (QAbstractSeries* s : chart.series())
            if (s->name() == name)
                pin = qobject_cast<QLineSeries*>(s);
        QVERIFY(pin && pin->count() > 20);
        const QPointF onPin = view.mapFromScene(chart.mapToPosition(pin->at(static_cast<int>(pin->count() / 3)), pin));
        view.ShowCrosshairAt(onPin);
        QVERIFY(!view.CrosshairText().isEmpty());
        QVERIFY(view.SetCursorAt(0, onPin));
        view.ZoomAbout(onPin, 2);
        QVERIFY(view.Zoomed() && view.CanGoBack());
        tab.WindowFromField()->setText(QStringLiteral("5"));
        emit tab.WindowFromField()->editingFinished();
        QVERIFY(view.CrosshairText().isEmpty());
        QVERIFY(!view.HasCursors());
        QVERIFY(!view.Zoomed() && !view.CanGoBack());
        QVERIFY(drawn().count(name));
        dock.ClearPinned();
        QVERIFY(drawn().count(name) == 0);
        QVERIFY(chart.series().contains(chart.VoltageSeries()));
    }

    // Folded by hand, the choices stay folded on another part with no run, and their line
    // tells the 8/20 level the new part brings (its I2).
    void foldedLineFollowsThePart()
    {
        CMovObj first = Part("DEMO-FOLD-A", 220, 325);
        first.m_dI2 = 25;
        CMovObj second = Part("DEMO-FOLD-B", 180, 270);
        second.m_dI2 = 40;
        CCurveDock dock;
        CSurgeTab& tab = OpenSurge(dock, first, SurgeWave::Current8_20);
        dock.ShowPart(second, &second);
        dock.ShowPart(first, &first);
        QCOMPARE(tab.LevelField()->text(), QStringLiteral("25"));
        tab.ChoicesFold()->SetFolded(true);
        QVERIFY(tab.ChoicesFold()->SummaryLabel()->toolTip().contains(QStringLiteral(" 25 A")));
        dock.ShowPart(second, &second);
        QVERIFY(tab.ChoicesFold()->IsFolded());
        QCOMPARE(tab.LevelField()->text(), QStringLiteral("40"));
        const QString line = tab.ChoicesFold()->SummaryLabel()->toolTip();
        QVERIFY2(line.contains(QStringLiteral(" 40 A")), qPrintable(line));
    }

    // A run, a second one over it, a pin, a window and the Monte Carlo print no warning of
    // Qt's (an axis detached twice, a series without its axis).
    void runsPrintNoQtWarnings()
    {
        static QMutex lock;
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // The offscreen platform's own note on every window shown is not the program's.
            if ((type == QtWarningMsg || type == QtCriticalMsg) && !text.contains(QStringLiteral("propagateSizeHints"))) {
                QMutexLocker locked(&lock);
                warnings << text;
            }
        });
        const CMovObj part = Part("DEMO-QUIET", 275 * 1.414 * 1.1, 710);
        CCurveDock dock;
        CSurgeTab& tab = OpenSurge(dock, part, SurgeWave::CombinationWave);
        tab.LevelField()->setText(QStringLiteral("2000"));
        Select(tab.LineChoice(), QStringLiteral("230ac"));
        Select(tab.ToleranceChoice(), 10.0);
        bool ran = RunSurge(dock) && dock.BenchResult()->corners.size() == 3;
        ran = ran && RunSurge(dock);
        ran = ran && dock.PinCurve();
        tab.WindowToField()->setText(QStringLiteral("100"));
        emit tab.WindowToField()->editingFinished();
        dock.SpreadTab()->SamplesField()->setValue(8);
        ran = ran && RunSurge(dock) && dock.SpreadTab()->Run().has_value();
        QTest::qWait(50);
        qInstallMessageHandler(previous);
        QVERIFY2(ran, qPrintable(dock.Message()));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // The V/I CSV holds every drawn curve by name: the part's own rows as movlib curve
    // writes them, then the pinned curves and the measured points.
    void curveCsvHoldsPinnedAndMeasured()
    {
        const CMovObj first = Part("DEMO-PINNED", 180, 270);
        const CMovObj second = Part("DEMO-SHOWN", 220, 325);
        CCurveDock dock;
        dock.resize(460, 760);
        dock.show();
        dock.ShowPart(first, &first);
        QVERIFY(dock.PinCurve());
        dock.ShowPart(second, &second);
        const QString measured = m_tmp.filePath(QStringLiteral("bench, run 1.csv"));
        {
            QFile file(measured);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("current_A,voltage_V\n0.001,221\n1,262.5\n100,331\n");
        }
        QCOMPARE(dock.LoadMeasured(measured), QString());

        const QString csv = m_tmp.filePath(QStringLiteral("curve.csv"));
        QCOMPARE(dock.ExportTo(csv), QString());
        const std::vector<CsvRecord> rows = ReadCsv(csv);
        QVERIFY(!rows.empty());
        QCOMPARE(rows[0].fields, (std::vector<std::string>{"series", "current_A", "voltage_V"}));
        std::map<std::string, std::vector<CurvePoint>> series;
        for (std::size_t k = 1; k < rows.size(); ++k) {
            QCOMPARE(rows[k].fields.size(), std::size_t(3));
            series[rows[k].fields[0]].push_back({std::stod(rows[k].fields[1]), std::stod(rows[k].fields[2])});
        }
        std::set<std::string> names;
        for (const auto& [name, points] : series)
            names.insert(name);
        QCOMPARE(names, (std::set<std::string>{"model", "datasheet", "pinned:DEMO-PINNED", "measured:bench, run 1.csv"}));
        // The pinned rows are the first part's curve, to the nine digits written: half a unit of
        // the ninth digit is 5e-9 of a value at most, on the current and the voltage each; up to
        // I2 the law's local alpha is well above 1, so the current's share is smaller still.
        const ModelCurve pinned(AsWritten(first));
        QVERIFY(series["pinned:DEMO-PINNED"].size() > 50);
        for (const CurvePoint& p : series["pinned:DEMO-PINNED"])
            if (p.current <= first.m_dI2)
                QVERIFY2(Near(p.voltage, pinned.VoltageAt(p.current), 1.1e-8), qPrintable(QString::number(p.current)));
        // Near 1 mA it clamps at its V1 of 180 V, not the shown part's 220 V.
        const ModelCurve shown(AsWritten(second));
        QVERIFY(Near(pinned.VoltageAt(0.001), 180, 0.01) && Near(shown.VoltageAt(0.001), 220, 0.01));
        const std::vector<CurvePoint> file = {{0.001, 221}, {1, 262.5}, {100, 331}};
        QCOMPARE(series["measured:bench, run 1.csv"].size(), file.size());
        for (std::size_t k = 0; k < file.size(); ++k) {
            QCOMPARE(series["measured:bench, run 1.csv"][k].current, file[k].current);
            QCOMPARE(series["measured:bench, run 1.csv"][k].voltage, file[k].voltage);
        }
        for (const CurvePoint& p : series["model"])
            if (p.current <= second.m_dI2)
                QVERIFY(Near(p.voltage, shown.VoltageAt(p.current), 1.1e-8));
    }

    // Ctrl+C on the Monte Carlo plot and the menu's Copy Table put its spread on the
    // clipboard, a figure a line under a header; Ctrl+C on the table still copies the table.
    // The expected figures are worked out here from the samples themselves.
    void monteCarloCopiesItsFigures()
    {
        const CMovObj part = Part("DEMO-COPY", 220, 325);
        CCurveDock dock;
        CSurgeTab& surge = OpenSurge(dock, part, SurgeWave::Current8_20);
        CSpreadTab& spread = *dock.SpreadTab();
        surge.LevelField()->setText(QStringLiteral("100"));
        Select(surge.ToleranceChoice(), 10.0);
        // An odd count: the median is the middle sample.
        spread.SamplesField()->setValue(15);
        QVERIFY2(RunSurge(dock) && spread.Run(), qPrintable(dock.Message()));
        std::vector<double> clamps;
        for (const SampleFigures& s : spread.Run()->samples)
            if (s.ran)
                clamps.push_back(s.clamp);
        QCOMPARE(clamps.size(), std::size_t(15));
        std::sort(clamps.begin(), clamps.end());
        // A limit between the 10th and 11th clamp: 5 of 15 above it.
        const double limit = (clamps[9] + clamps[10]) / 2;
        spread.ClampLimitField()->setText(QString::number(limit, 'f', 3));
        QVERIFY2(RunSurge(dock) && spread.Run(), qPrintable(dock.Message()));
        QCOMPARE(dock.Tabs()->currentWidget(), &spread);

        QGuiApplication::clipboard()->clear();
        dock.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dock));
        spread.View()->setFocus();
        QTest::keyClick(spread.View(), Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        const QStringList lines = copied.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 4, qPrintable(copied));  // the header, clamp, peak current, energy
        QCOMPARE(lines[0], QStringLiteral("Figure\tUnit\tSamples\tMin\t5 %\tMedian\t95 %\tMax\tMean\tAbove %1 V (%)")
                               .arg(QString::number(std::stod(QString::number(limit, 'f', 3).toStdString()), 'g', 6)));
        const QStringList clamp = lines[1].split(QLatin1Char('\t'));
        QCOMPARE(clamp.size(), 10);
        QCOMPARE(clamp[0], QStringLiteral("Clamping voltage"));
        QCOMPARE(clamp[1], QStringLiteral("V"));
        QCOMPARE(clamp[2], QStringLiteral("15"));
        const auto near = [](const QString& cell, double expected) { return Near(cell.toDouble(), expected, 1e-5); };
        double mean = 0;
        for (const double c : clamps)
            mean += c / 15;
        QVERIFY2(near(clamp[3], clamps.front()), qPrintable(lines[1]));
        QVERIFY2(near(clamp[5], clamps[7]), qPrintable(lines[1]));
        QVERIFY2(near(clamp[7], clamps.back()), qPrintable(lines[1]));
        QVERIFY2(near(clamp[8], mean), qPrintable(lines[1]));
        QVERIFY2(near(clamp[9], 100.0 * 5 / 15), qPrintable(lines[1]));
        // The other figures have no limit: their share is empty.
        QVERIFY2(lines[2].startsWith(QStringLiteral("Peak current\tA\t15\t")) && lines[2].endsWith(QLatin1Char('\t')), qPrintable(lines[2]));
        QVERIFY2(lines[3].startsWith(QStringLiteral("Energy\tJ\t15\t")), qPrintable(lines[3]));

        // The menu's Copy Table, from the plot's context menu or the Plot button, the same.
        QGuiApplication::clipboard()->clear();
        QAction* copy = nullptr;
        for (QAction* action : dock.PlotMenu()->actions())
            if (action->text().startsWith(QStringLiteral("Cop&y")))
                copy = action;
        QVERIFY(copy);
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        // On the table, the table's rows.
        dock.Readout()->setFocus();
        QTest::keyClick(dock.Readout(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), dock.ReadoutText());
        // The other tabs copy the table from their plots, as before.
        dock.Tabs()->setCurrentWidget(&surge);
        QCOMPARE(dock.FiguresText(), dock.ReadoutText());
    }

    // Monte Carlo in the window: the same samples and spread as movlib surge --samples of
    // the same seed, inside the corners, drawn as a histogram; the window keeps turning
    // while it runs, and Stop ends it.
    void monteCarloAgreesWithMovlib()
    {
        const QString library = QStringLiteral(MOV_TEST_DATA "/three.lib");
        QFile file(library);
        QVERIFY(file.open(QIODevice::ReadOnly));
        std::vector<CMovObj> parts;
        ReadLibrary(file.readAll().toStdString(), parts);
        QCOMPARE(parts.size(), std::size_t(3));
        const CMovObj& part = parts[1];
        QCOMPARE(part.m_strName, std::string("MOV150-10"));
        CCurveDock dock;
        CSurgeTab& surge = OpenSurge(dock, part, SurgeWave::Current8_20);
        CSpreadTab& spread = *dock.SpreadTab();
        surge.LevelField()->setText(QStringLiteral("200"));

        // Samples need a tolerance to be drawn in.
        spread.SamplesField()->setValue(60);
        dock.SurgeButton()->click();
        QVERIFY2(dock.Message().contains(QStringLiteral("choose Tol.")), qPrintable(dock.Message()));
        QVERIFY(!dock.IsSurging());
        spread.SeedField()->setText(QStringLiteral("x1"));
        Select(surge.ToleranceChoice(), 10.0);
        dock.SurgeButton()->click();
        QVERIFY2(dock.Message().contains(QStringLiteral("the seed \"x1\"")), qPrintable(dock.Message()));

        // The corners alone first (the seed matters only with samples): the limit is the
        // nominal part's clamp.
        spread.SamplesField()->setValue(0);
        QVERIFY(RunSurge(dock));
        QVERIFY(!spread.Run());
        const double limit = dock.BenchResult()->corners[1].peakVoltage;
        const double lowest = dock.BenchResult()->corners[0].peakVoltage;
        const double highest = dock.BenchResult()->corners[2].peakVoltage;

        spread.SamplesField()->setValue(60);
        spread.SeedField()->setText(QStringLiteral("7"));
        spread.DistributionChoice()->setCurrentIndex(spread.DistributionChoice()->findText(QStringLiteral("gauss")));
        spread.ClampLimitField()->setText(QString::number(limit, 'g', 17));
        // The event loop keeps turning while the samples run.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        beat.start(20);
        QVERIFY2(RunSurge(dock), qPrintable(dock.Message()));
        beat.stop();
        QVERIFY2(longest < 500, qPrintable(QString::number(longest)));
        QVERIFY2(spread.Run(), qPrintable(dock.Message()));
        QCOMPARE(dock.Tabs()->currentWidget(), &spread);
        const MonteCarloSummary summary = *spread.Summary();
        QCOMPARE(summary.ran, std::size_t(60));

        QProcess movlib;
        movlib.start(QStringLiteral(MOVLIB_PATH),
                     {QStringLiteral("surge"), library, QStringLiteral("--name"), QStringLiteral("MOV150-10"),
                      QStringLiteral("--wave"), QStringLiteral("8/20"), QStringLiteral("--level"), QStringLiteral("200"),
                      QStringLiteral("--corner-spread"), QStringLiteral("10"), QStringLiteral("--samples"), QStringLiteral("60"),
                      QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--distribution"), QStringLiteral("gauss"),
                      QStringLiteral("--clamp-limit"), QString::number(limit, 'g', 17), QStringLiteral("--format"),
                      QStringLiteral("json")});
        QVERIFY(movlib.waitForFinished(kRunWait));
        QCOMPARE(movlib.exitCode(), 0);
        const QJsonObject report = QJsonDocument::fromJson(movlib.readAllStandardOutput()).object();
        QCOMPARE(report.value(QStringLiteral("ran")).toInt(), 60);
        struct Figure {
            const char* key;
            FigureSpread MonteCarloSummary::*spread;
        };
        for (const Figure& f : {Figure{"clamp_v", &MonteCarloSummary::clamp}, Figure{"peak_a", &MonteCarloSummary::peak},
                                Figure{"energy_j", &MonteCarloSummary::energy}}) {
            const QJsonObject theirs = report.value(QString::fromLatin1(f.key)).toObject();
            const FigureSpread& ours = summary.*f.spread;
            for (const auto& [key, value] : {std::pair{"min", ours.min}, std::pair{"p5", ours.p5}, std::pair{"p50", ours.p50},
                                             std::pair{"p95", ours.p95}, std::pair{"max", ours.max}})
                QVERIFY2(Near(theirs.value(QString::fromLatin1(key)).toDouble(), value, 1e-12),
                         qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(f.key), QLatin1String(key))));
        }
        QCOMPARE(report.value(QStringLiteral("above_clamp_limit")).toInt(), static_cast<int>(summary.overLimit));
        QCOMPARE(report.value(QStringLiteral("past_varistor_end")).toInt(), static_cast<int>(summary.pastEnd));
        // Normal about the nominal part: some of them above its clamp, some below.
        QVERIFY(summary.overLimit > 5 && summary.overLimit < 55);
        QVERIFY(summary.clamp.min >= lowest * (1 - 1e-9) && summary.clamp.max <= highest * (1 + 1e-9));
        QVERIFY2(dock.ReadoutValue(QStringLiteral("Clamp above %1").arg(FormatSi(limit, QStringLiteral("V"), 4)))
                     .startsWith(QStringLiteral("%1 of 60 (").arg(summary.overLimit)),
                 qPrintable(dock.ReadoutText()));
        QVERIFY(dock.ReadoutValue(QStringLiteral("Clamp spread")).contains(QStringLiteral("median ") + FormatSi(summary.clamp.p50, "V", 4)));

        // The histogram holds every sample, in sqrt(60) = 8 bins from min to max.
        std::size_t counted = 0;
        for (const CSpreadTab::Bin& b : spread.Bins())
            counted += b.count;
        QCOMPARE(counted, std::size_t(60));
        QCOMPARE(spread.Bins().size(), std::size_t(8));
        QCOMPARE(spread.Bins().front().low, summary.clamp.min);
        QCOMPARE(spread.Bins().back().high, summary.clamp.max);
        Select(spread.FigureChoice(), static_cast<int>(CSpreadTab::Figure::Energy));
        QCOMPARE(spread.Bins().front().low, summary.energy.min);

        // The samples as CSV, a row each, as movlib writes them.
        const QString csv = m_tmp.filePath(QStringLiteral("samples.csv"));
        QCOMPARE(dock.ExportTo(csv), QString());
        const std::vector<CsvRecord> rows = ReadCsv(csv);
        QCOMPARE(rows.size(), std::size_t(61));
        QCOMPARE(rows[0].fields.front(), std::string("sample"));

        // Stop: a long run ends at once, and says so.
        spread.SamplesField()->setValue(5000);
        QSignalSpy finished(&dock, &CCurveDock::runFinished);
        dock.SurgeButton()->click();
        QTest::qWait(1500);
        QVERIFY(dock.IsSurging());
        QTRY_VERIFY2(dock.Message().contains(QStringLiteral(" samples")), qPrintable(dock.Message()));
        dock.SurgeButton()->click();
        QVERIFY(!dock.IsSurging());
        QVERIFY2(dock.Message().contains(QStringLiteral("stopped")), qPrintable(dock.Message()));
    }
};

QTEST_MAIN(SurgeTabTest)
#include "SurgeTabTest.moc"
