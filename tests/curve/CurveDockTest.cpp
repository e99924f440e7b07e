// The V/I curve dock on Qt's offscreen platform, with real ngspice runs.
#include "AppTestSupport.h"
#include "CurveChart.h"
#include "CurveDock.h"
#include "CurveExport.h"
#include "DocManager.h"
#include "GuiScript.h"
#include "HelpWindow.h"
#include "Library.h"
#include "MainFrame.h"
#include "Messages.h"
#include "MovApp.h"
#include "MovDataDlg.h"
#include "MovDoc.h"
#include "MovStyle.h"
#include "MovView.h"
#include "Resources.h"

#include <QAction>
#include <QComboBox>
#include <QChartView>
#include <QClipboard>
#include <QTableWidget>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QLineEdit>
#include <QLineSeries>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <QCategoryAxis>
#include <QRegularExpression>
#include <QLegend>
#include <QLegendMarker>
#include <QScreen>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

#include <unistd.h>

namespace {
// MOV_TEST_DATA has to expand to a string literal, since QStringLiteral builds its data at compile
// time. Tests append a file name with a leading slash, as in "/three.lib".
const QString kData = QStringLiteral(MOV_TEST_DATA);
// Milliseconds, used as an upper bound: a wait ends as soon as the dock signals, so a generous
// value costs time only when a run hangs.
constexpr int kRunWait = 60000;

// The index goes straight into the part list without a range check, so callers must know how many
// parts the library still holds.
QString Name(const CMovDoc& doc, std::size_t i) { return QString::fromStdString(doc.GetPartList()[i]->m_strName); }
// Gives an empty string when the dock shows no part, so a comparison with a part's name then fails
// cleanly instead of following a null pointer.
QString Shown(const CCurveDock& dock) { return dock.Part() ? QString::fromStdString(dock.Part()->m_strName) : QString(); }

// Our own child processes that run ngspice, zombies included.
int NgspiceChildren()
{
    // Walks /proc, so this works on Linux alone. Entries that are not processes, and processes
    // that end between the listing and the open, fail to open and are skipped. Only direct
    // children are counted: a program started by a child has that child as its parent.
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        // Cutting after the last closing parenthesis leaves the state first and the parent's pid
        // second: "812 (sh) S 640 ..." becomes "S", "640", and so on. Splitting the whole line
        // would shift the fields for a name with a space in it.
        const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // A zombie's command line reads as empty, so the name in the stat line is tried as well.
        // The command line in turn catches a shell script called ngspice, whose path stands among
        // the shell's arguments.
        if (after.size() > 1 && after[1] == self.toLatin1() &&
            (cmdline.readAll().contains("ngspice") || text.contains("(ngspice)")))
            ++count;
    }
    return count;
}

// Presses a button and turns the event loop until the dock reports the end of a run. True says
// that a run ended, not that it succeeded, so callers go on to look at the result or the message.
// The button must be idle: pressing it during a run stops that run.
bool WaitRun(CCurveDock& dock, QPushButton* button)
{
    // The spy has to exist before the click. Its wait() looks for a signal that arrives after the
    // call, which fits here because a run ends from the event loop and not inside click().
    QSignalSpy finished(&dock, &CCurveDock::runFinished);
    button->click();
    return finished.wait(kRunWait);
}
}  // namespace

class CurveDockTest : public QObject, AppTestBase {
    Q_OBJECT

    CMainFrame& Start(const QStringList& args)
    {
        // The new application is constructed before the assignment destroys an old one. Tests that
        // start twice therefore call m_app.reset() first, so that two applications never overlap
        // and the first has finished with its settings file.
        m_app = std::make_unique<CMovApp>();
        m_app->InitInstance(args);
        m_app->m_bShowAboutAtStart = false;
        CMainFrame& frame = *m_app->MainFrame();
        // A warning and not a QVERIFY: that macro returns without a value on failure, which does
        // not compile in a function that returns a reference.
        if (!QTest::qWaitForWindowExposed(&frame))
            qWarning("the main window was never exposed");
        return frame;
    }
    // The tests that restart the application read this file as raw text and look for CurveDock=0
    // or CurveDock=1 in it.
    QString Ini() const { return m_tmp.filePath(QStringLiteral("config/mov.ini")); }

private slots:
    // Runs once before the rest. If it fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(PrepareTestCase()); }
    void init() { PrepareTest(); }
    // Qt Test calls this after a failed test too, so an application left open by an early return
    // from QVERIFY does not reach into the next test.
    void cleanup() { CloseApp(); }

    // Each row gives a raw range and the axis expected for it. For 188.1 to 650.7 a step of 50
    // would need 150 to 700, which is 11 steps and over the limit of 8, so the step is 100 and the
    // axis runs from 100 to 700 in 6 steps.
    void roundAxes_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("axisLow");
        QTest::addColumn<double>("axisHigh");
        QTest::addColumn<double>("step");
        QTest::newRow("default part") << 188.1 << 650.7 << 100.0 << 700.0 << 100.0;
        QTest::newRow("18 V part") << 14.2 << 41.0 << 10.0 << 45.0 << 5.0;
        QTest::newRow("kilovolts") << 1510.0 << 4300.0 << 1500.0 << 4500.0 << 500.0;
        // Exactly 8 steps of 0.25 from 0 to 2, the most that the check in roundAxes allows.
        QTest::newRow("quarter steps") << 0.0 << 1.9 << 0.0 << 2.0 << 0.25;
        // A range without width would give a step of 0. The axis is opened by 0.6 on either side
        // of 5, which makes 6 steps of 0.2.
        QTest::newRow("flat") << 5.0 << 5.0 << 4.4 << 5.6 << 0.2;
        // Ends given the wrong way round have to come out in ascending order, as the axis for 0 to
        // 10.
        QTest::newRow("reversed") << 10.0 << 0.0 << 0.0 << 10.0 << 2.0;
    }
    void roundAxes()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        const RoundAxis axis = MakeRoundAxis(low, high);
        QFETCH(double, axisLow);
        QFETCH(double, axisHigh);
        QFETCH(double, step);
        // QCOMPARE allows doubles a tiny relative difference, so 4.4 need not match to the last
        // bit. An expected 0 leaves no such room and must be met exactly.
        QCOMPARE(axis.low, axisLow);
        QCOMPARE(axis.high, axisHigh);
        QCOMPARE(axis.step, step);
        // No axis may have more than 8 steps. The small allowance absorbs rounding in the
        // division, for example 1.2 / 0.2 on the flat range.
        QVERIFY((axis.high - axis.low) / axis.step <= 8 + 1e-9);
    }

    void siNumbers()
    {
        QCOMPARE(FormatSi(0.00111, QStringLiteral("A")), QStringLiteral("1.11 mA"));
        QCOMPARE(FormatSi(219.458, QStringLiteral("V"), 4), QStringLiteral("219.5 V"));
        QCOMPARE(FormatSi(647.72, QStringLiteral("A")), QStringLiteral("648 A"));
        QCOMPARE(FormatSi(999.96, QStringLiteral("V"), 4), QStringLiteral("1.000 kV"));
        QCOMPARE(FormatSi(-2e-5, QStringLiteral("A")), QStringLiteral("-20.0 \u00b5A"));
        QCOMPARE(FormatSi(0, QStringLiteral("J")), QStringLiteral("0 J"));
        QCOMPARE(FormatSi(std::nan(""), QStringLiteral("V")), QStringLiteral("-"));
        // A curve run away towards its limit: peta and exa, then exa's thousands.
        QCOMPARE(FormatSi(2.5e15, QStringLiteral("A")), QStringLiteral("2.50 PA"));
        QCOMPARE(FormatSi(999.96e15, QStringLiteral("V"), 4), QStringLiteral("1.000 EV"));
        QCOMPARE(FormatSi(2e21, QStringLiteral("A")), QStringLiteral("2000 EA"));
    }

    // The window rebuilds when the name or a number changes, not for the comment.
    void samePartValuesWatchesTheNameAndEveryNumber()
    {
        const CMovObj base;
        // Sets one field of a copy and returns what SamePartValues says of the pair. Mind the
        // sense: false means that the difference was noticed, which is why the fields that matter
        // are checked with a negation.
        const auto changed = [&base](auto CMovObj::*field, auto value) {
            CMovObj part = base;
            part.*field = value;
            return SamePartValues(base, part);
        };
        QVERIFY(SamePartValues(base, base));
        QVERIFY(changed(&CMovObj::m_strComment, std::string("*other")));
        QVERIFY(!changed(&CMovObj::m_strName, std::string("TESTPART")));
        // The value 7.0 must differ from the default of every field in this list, or the check
        // fails for a field that is in fact watched. A new number in CMovObj that affects the
        // curve belongs here as well.
        for (double CMovObj::*field : {&CMovObj::m_dI1, &CMovObj::m_dV1, &CMovObj::m_dI2, &CMovObj::m_dV2,
                                       &CMovObj::m_dInom, &CMovObj::m_dBulk, &CMovObj::m_dCap, &CMovObj::m_dLeadL})
            QVERIFY(!changed(field, 7.0));
        QVERIFY(!changed(&CMovObj::m_nUpturnExp, 7));
        // NaN is unequal to itself under ==, so a plain comparison would call such a part changed
        // each time it is shown, and the dock would rebuild again and again.
        CMovObj nan = base;
        nan.m_dV2 = std::nan("");
        QVERIFY(SamePartValues(nan, nan));
    }

    // The default part's law runs away towards its limit (648 A): the plot stops at the
    // voltage axis, which holds both data-sheet points.
    void plotOfTheDefaultPart()
    {
        const CMovObj part;
        const CurvePlotData data = MakeCurvePlotData(ModelCurve(part));
        QVERIFY(!data.model.empty());
        // The current axis runs over whole decades, from 10 uA to 1 kA. The limit of about 648 A
        // thus lies inside the last decade.
        QCOMPARE(data.currentFrom, 1e-5);
        QCOMPARE(data.currentTo, 1000.0);
        QVERIFY(data.volts.low <= 188 && data.volts.high >= 325);
        QVERIFY2(data.volts.high <= 800, qPrintable(QString::number(data.volts.high)));
        // The limit is an optional value, so it is tested before it is read. The same holds for
        // the last check of this test, which relies on this one having passed.
        QVERIFY(data.limit && std::fabs(*data.limit - 647.7) < 0.1);
        // The last point is left out of the check against the top of the axis, as it is where the
        // line ends. Writing i + 1 < size keeps the unsigned count from wrapping round on an empty
        // curve.
        for (std::size_t i = 0; i + 1 < data.model.size(); ++i)
            QVERIFY(data.model[i].voltage <= data.volts.high);
        // The law reaches its limit current at no finite point of the plot, so even the last point
        // drawn must stay strictly below it.
        QVERIFY(data.model.back().current < *data.limit);
    }

    // Each row spoils one field of an otherwise default part and names a piece of the reason
    // expected. The value column is a double for all rows, including the integer exponent.
    void reasonsInsteadOfAPlot_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no low current") << "I1" << 0.0 << "I1 is not a positive number";
        QTest::newRow("negative voltage") << "V2" << -325.0 << "V2 is not a positive number";
        // From 220 V at 1 mA to 1e8 V at 100 A the voltage grows about 455,000 times and the
        // current 100,000 times. The slope in logarithms is about 11.5 / 13.0 = 0.88, below 1,
        // against some 29.5 for the default part.
        QTest::newRow("N of 0") << "V2" << 1e8 << "N is 0";
        QTest::newRow("upturn exponent 0") << "exp" << 0.0 << "the upturn exponent is not at least 1";
        QTest::newRow("no upturn current") << "Inom" << 0.0 << "Inom is not a positive number";
        // Both data-sheet currents, 1 mA and 100 A, are far above a limit that follows from an
        // Inom of 1 nA, so the law can reach neither point.
        QTest::newRow("limit below the data-sheet points") << "Inom" << 1e-9 << "at or beyond the model's limit";
    }
    void reasonsInsteadOfAPlot()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, reason);
        CMovObj part;
        part.m_strName = "broken";
        // The field names here must match those in the rows. A name that matches none leaves the
        // default part, which plots, so the test fails at once instead of passing on nothing.
        if (field == "I1") part.m_dI1 = value;
        if (field == "V2") part.m_dV2 = value;
        if (field == "exp") part.m_nUpturnExp = static_cast<int>(value);
        if (field == "Inom") part.m_dInom = value;
        CCurveDock dock;
        dock.show();
        dock.ShowPart(part, &part);
        QVERIFY(!dock.ShowsPlot());
        QVERIFY2(dock.Reason().contains(reason, Qt::CaseInsensitive), qPrintable(dock.Reason()));
        QVERIFY(dock.Reason().startsWith(QStringLiteral("broken")));
        QVERIFY(!dock.SimulateButton()->isEnabled());
        QVERIFY(!dock.SurgeButton()->isEnabled());
        QVERIFY(!dock.ExportButton()->isEnabled());
        // ExportTo returns an empty string on success and the cause otherwise. It has to refuse
        // here by itself, since a caller may reach it without the disabled button.
        QVERIFY(!dock.ExportTo(m_tmp.filePath(QStringLiteral("none.png"))).isEmpty());
        QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("none.png"))));

        // A good part again brings the plot back.
        const CMovObj good;
        // The same dock is used again, so this also shows that a broken part leaves no state
        // behind that keeps the plot or the buttons off.
        dock.ShowPart(good, &good);
        QVERIFY(dock.ShowsPlot());
        QVERIFY(dock.SimulateButton()->isEnabled());
    }

    // Checks the figures of the default part in the chart and in the readout, then changes the
    // part to see both follow. The dock is given a fixed size and waited for, so that the chart
    // has a real area to lay out.
    void plotAndReadoutOfAPart()
    {
        CMovObj part;
        part.m_strName = "Mov1_1";
        CCurveDock dock;
        dock.resize(440, 560);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        dock.ShowPart(part, &part);
        QVERIFY(dock.ShowsPlot());
        CCurveChart& chart = *dock.CurveChart();
        QCOMPARE(chart.title(), QStringLiteral("Mov1_1"));
        // The curve is calculated at 200 points, the number the CSV export writes, and the chart
        // drops those beyond the top of its voltage axis.
        QVERIFY(chart.ModelSeries()->count() > 150 && chart.ModelSeries()->count() <= 200);
        QCOMPARE(chart.DataSheetSeries()->count(), 2);
        // The chart's x values are logarithms of the current, so 100 A stands at x = 2 while the
        // voltage is plotted as it is. Code that reads a current off the chart has to raise 10 to
        // the x value.
        QCOMPARE(chart.DataSheetSeries()->at(1), QPointF(2.0, 325.0));  // log10(100 A)
        // Inom is 100 A by default, the same current as I2, so its line also stands at x = 2.
        QCOMPARE(chart.InomLine()->at(0).x(), 2.0);
        QCOMPARE(chart.LimitLine()->count(), 2);
        // The series object exists from the start but joins the chart only after a successful run.
        // Otherwise the legend would name points that are not there.
        QVERIFY(!chart.series().contains(chart.SimulatedSeries()));
        // The percentage is taken from the unrounded voltage: 219.458 against 220 gives -0.25 %.
        // The I2 row shows why this matters, since the rounded 325.4 against 325 would give +0.12
        // % and not +0.11 %.
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Model V at I1")),
                 QStringLiteral("219.5 V at 1.00 mA (-0.25 % from 220.0 V)"));
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Model V at I2")),
                 QStringLiteral("325.4 V at 100 A (+0.11 % from 325.0 V)"));
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Limit of the law")), QStringLiteral("648 A"));
        // The row says more after the number, so only its first word is compared.
        QCOMPARE(dock.ReadoutValue(QStringLiteral("N (alpha)")).section(' ', 0, 0), QStringLiteral("30"));
        QVERIFY(dock.ReadoutValue(QStringLiteral("ngspice V at I1")).isEmpty());

        // Shown again unchanged, nothing is rebuilt; a changed value is.
        const QPointF last = chart.ModelSeries()->at(chart.ModelSeries()->count() - 1);
        // The same object is changed in place and shown from the same address. The dock must
        // therefore compare with values it has kept itself; comparing pointers would miss the
        // edit.
        part.m_dV2 = 400;
        dock.ShowPart(part, &part);
        QVERIFY(chart.ModelSeries()->at(chart.ModelSeries()->count() - 1) != last);
        QCOMPARE(chart.DataSheetSeries()->at(1).y(), 400.0);
    }

    void exportWritesRealFiles()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.resize(440, 560);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        dock.ShowPart(part, &part);

        const QString png = m_tmp.filePath(QStringLiteral("curve.png"));
        QCOMPARE(dock.ExportTo(png), QString());
        QImage image;
        QVERIFY(image.load(png, "PNG"));
        QCOMPARE(image.size(), dock.CurveView()->size() * 2);
        // Not blank: the model's blue line and the red data-sheet points are drawn.
        int blue = 0, red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                blue += c.blue() > 120 && c.red() < 80;
                red += c.red() > 150 && c.green() < 80 && c.blue() < 80;
            }
        QVERIFY2(blue > 500 && red > 50, qPrintable(QStringLiteral("%1 blue, %2 red").arg(blue).arg(red)));

        const QString svg = m_tmp.filePath(QStringLiteral("curve.SVG"));
        QCOMPARE(dock.ExportTo(svg), QString());
        QXmlStreamReader xml(ReadAll(svg));
        int paths = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && (xml.name() == u"path" || xml.name() == u"polyline"))
                ++paths;
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(paths > 10);
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBox().size(), dock.CurveView()->size());
        // The curve runs out through the plot's top edge and stops there: an SVG keeps no
        // clipping, so nothing of the model's blue may lie above the plot.
        QImage drawn(dock.CurveView()->size(), QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            renderer.render(&painter);
        }
        const QRectF plot = dock.CurveView()->mapFromScene(dock.CurveChart()->plotArea()).boundingRect();
        int above = 0;
        for (int y = 0; y < static_cast<int>(plot.top()) - 2; ++y)
            for (int x = static_cast<int>(plot.left()); x < static_cast<int>(plot.right()); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                above += c.blue() > 120 && c.red() < 80 && c.green() < 120;
            }
        QCOMPARE(above, 0);

        const QString csv = m_tmp.filePath(QStringLiteral("curve.csv"));
        QCOMPARE(dock.ExportTo(csv), QString());
        const QList<QByteArray> lines = ReadAll(csv).split('\n');
        QCOMPARE(lines.first(), QByteArray("series,current_A,voltage_V"));
        // The whole curve, not only what the plot shows: the same file as movlib's.
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("model,"); }),
                 qsizetype(200));
        QVERIFY(lines.contains(QByteArray("datasheet,100,325")));
        {
            std::vector<CMovObj> one(1, part);
            const QString lib = m_tmp.filePath(QStringLiteral("csv.lib"));
            QFile file(lib);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(WriteLibrary(one)));
            file.close();
            QProcess movlib;
            movlib.start(QStringLiteral(MOVLIB_PATH), {QStringLiteral("curve"), lib, QStringLiteral("--points"),
                                                       QStringLiteral("200"), QStringLiteral("--format"), QStringLiteral("csv")});
            QVERIFY(movlib.waitForFinished(10000));
            QCOMPARE(movlib.exitCode(), 0);
            QCOMPARE(movlib.readAllStandardOutput(), ReadAll(csv));
        }

        // Failures name the cause and leave nothing behind.
        QVERIFY(dock.ExportTo(m_tmp.filePath(QStringLiteral("curve.bmp"))).contains(QStringLiteral(".png, .svg or .csv")));
        const QString missing = m_tmp.filePath(QStringLiteral("no/such/folder/curve.png"));
        const QString why = dock.ExportTo(missing);
        QVERIFY2(why.startsWith(QStringLiteral("Cannot export to ")), qPrintable(why));
        QVERIFY(!QFile::exists(missing));
        // The surge tab has nothing to export before a surge has run.
        dock.Tabs()->setCurrentWidget(dock.SurgeTab());
        QVERIFY(!dock.ExportButton()->isEnabled());
        QVERIFY(dock.ExportTo(m_tmp.filePath(QStringLiteral("surge.png"))).contains(QStringLiteral("press Surge")));
        dock.Tabs()->setCurrentWidget(dock.CurveTab());
        QVERIFY(dock.ExportButton()->isEnabled());

        // Through the button: the name the prompt gives, a message on failure.
        dock.Tabs()->setCurrentWidget(dock.CurveTab());
        dock.promptExportFile = [&](const QString& suggested) {
            [&] { QVERIFY(suggested.endsWith(QStringLiteral("partname.png"))); }();
            return m_tmp.filePath(QStringLiteral("button.svg"));
        };
        dock.ExportButton()->click();
        QVERIFY(QSvgRenderer(m_tmp.filePath(QStringLiteral("button.svg"))).isValid());
        QVERIFY(dock.Message().startsWith(QStringLiteral("Exported to")));
        dock.promptExportFile = [&](const QString&) { return missing; };
        dock.ExportButton()->click();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].startsWith(QStringLiteral("Cannot export to")));
    }

    void followsTheCurrentPartAndTheLibraryWindow()
    {
        CMainFrame& frame = Start({kData + QStringLiteral("/three.lib")});
        CCurveDock& dock = *frame.CurveDock();
        QVERIFY(dock.isVisible());
        CMovDoc& doc = *frame.ActiveDocument();
        // The library holds three parts and opens with the last one current, so the expected index
        // is 2.
        QCOMPARE(Shown(dock), Name(doc, 2));
        QVERIFY(dock.ShowsPlot());

        QTest::keyClick(frame.ActiveView(), Qt::Key_Up);
        QCOMPARE(Shown(dock), Name(doc, 1));
        frame.Action(ID_PART_FIRST)->trigger();
        QCOMPARE(Shown(dock), Name(doc, 0));
        frame.Action(ID_PART_NEXT)->trigger();
        QCOMPARE(Shown(dock), Name(doc, 1));

        // Remove: the part before becomes current; the last removal empties the library.
        frame.Action(ID_PART_REMOVE)->trigger();
        QCOMPARE(Shown(dock), Name(doc, 0));
        frame.Action(ID_PART_REMOVE)->trigger();
        frame.Action(ID_PART_REMOVE)->trigger();
        QVERIFY(!dock.ShowsPlot());
        QVERIFY2(dock.Reason().contains(QStringLiteral("three.lib is empty")), qPrintable(dock.Reason()));

        // Add (the dialog answered by a hook) shows the new part.
        CMovDoc::UiHooks().runPartDialog = [](CMovObj& part) {
            part.m_dV2 = 350;
            return true;
        };
        frame.Action(ID_PART_ADD)->trigger();
        QVERIFY(dock.ShowsPlot());
        QCOMPARE(dock.Part()->m_dV2, 350.0);

        // Another library window, and back.
        CDocument* second = frame.DocManager().OnFileNew();
        QVERIFY(second);
        // The new library is empty, so the dock has to give up the other library's plot and name
        // the new one in its reason.
        QVERIFY(!dock.ShowsPlot());
        QVERIFY(dock.Reason().contains(second->GetTitle()));
        frame.MdiArea()->activatePreviousSubWindow();
        QCOMPARE(frame.ActiveDocument(), &doc);
        QCOMPARE(dock.Part()->m_dV2, 350.0);

        // No library at all.
        frame.DocManager().CloseAllDocuments();
        QCOMPARE(dock.Reason(), QStringLiteral("No library is open."));
    }

    // Part > Edit: the dock shows the working copy and redraws as each field is left;
    // Cancel brings back the library's part, OK its new values.
    void followsTheOpenDialog()
    {
        CMainFrame& frame = Start({kData + QStringLiteral("/three.lib")});
        CCurveDock& dock = *frame.CurveDock();
        CMovDoc& doc = *frame.ActiveDocument();
        // Kept before the dialog opens, to prove later that Cancel restored this very value.
        const double v2 = doc.GetCurrentPart()->m_dV2;
        QRect dialogBox, dockBox, screen;
        double shownWhileEditing = 0, redrawnTop = 0, firstTop = 0;
        QString titleWhileEditing;

        GuiScript script;
        // The dialog is modal and holds up whoever opens it, so the steps are queued in a script
        // that goes on once each condition is met. The steps store what they see and the checks
        // follow afterwards: a failing QVERIFY inside a step would return from that lambda alone
        // and leave the dialog open.
        script.Then([&] { frame.Action(ID_PART_EDIT)->trigger(); })
            .When([] { return ActiveModal<CMovDataDlg>() != nullptr; },
                  [&] {
                      CMovDataDlg* dlg = ActiveModal<CMovDataDlg>();
                      dialogBox = dlg->frameGeometry();
                      dockBox = QRect(dock.mapToGlobal(QPoint(0, 0)), dock.size());
                      screen = dlg->screen()->availableGeometry();
                      titleWhileEditing = dock.CurveChart()->title();
                      firstTop = dock.CurveChart()->DataSheetSeries()->at(1).y();
                      // Field 1003 holds V2, as the dock's part shows after the typing. Focus is
                      // requested here and awaited by the next step, because keys sent before it
                      // arrives would go to another field.
                      dlg->Field(1003)->setFocus();
                  })
            .When([] { return ActiveModal<CMovDataDlg>() && ActiveModal<CMovDataDlg>()->Field(1003)->hasFocus(); },
                  [&] {
                      // Selecting the old text makes the typed digits replace it; otherwise 400
                      // would be added to what is there.
                      ActiveModal<CMovDataDlg>()->Field(1003)->selectAll();
                      TypeText(QStringLiteral("400"));
                      // Leaving the field is what passes the value on to the working copy. The
                      // values are read right after this, before Escape throws the copy away.
                      PressKey(Qt::Key_Tab);
                      shownWhileEditing = dock.Part()->m_dV2;
                      redrawnTop = dock.CurveChart()->DataSheetSeries()->at(1).y();
                      PressKey(Qt::Key_Escape);
                  })
            .When([] { return !QApplication::activeModalWidget(); });
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 10000);
        // Waits for the dock to return to the library's part, as the script may be done slightly
        // before the dock has caught up.
        QTRY_COMPARE(dock.Part()->m_dV2, v2);

        QVERIFY2(titleWhileEditing.endsWith(QStringLiteral("(being edited)")), qPrintable(titleWhileEditing));
        QCOMPARE(firstTop, v2);
        QCOMPARE(shownWhileEditing, 400.0);
        QCOMPARE(redrawnTop, 400.0);
        QCOMPARE(dock.CurveChart()->title(), QString::fromStdString(doc.GetCurrentPart()->m_strName));

        // Both windows whole on the 1280 x 1024 screen, side by side.
        QCOMPARE(screen.size(), QSize(1280, 1024));
        QVERIFY(screen.contains(frame.frameGeometry()));
        QVERIFY(screen.contains(dialogBox));
        QVERIFY2(!dialogBox.intersects(dockBox), qPrintable(QStringLiteral("dialog %1,%2 %3x%4, dock %5,%6")
                                                               .arg(dialogBox.x()).arg(dialogBox.y())
                                                               .arg(dialogBox.width()).arg(dialogBox.height())
                                                               .arg(dockBox.x()).arg(dockBox.y())));
        QVERIFY(dock.ShowsPlot());
        QVERIFY(dock.CurveView()->height() >= 220);

        // Again, with OK: the part keeps the new value and so does the dock.
        GuiScript ok;
        ok.Then([&] { frame.Action(ID_PART_EDIT)->trigger(); })
            .When([] { return ActiveModal<CMovDataDlg>() != nullptr; },
                  [&] { ActiveModal<CMovDataDlg>()->Field(1003)->setFocus(); })
            .When([] { return ActiveModal<CMovDataDlg>() && ActiveModal<CMovDataDlg>()->Field(1003)->hasFocus(); },
                  [&] {
                      ActiveModal<CMovDataDlg>()->Field(1003)->selectAll();
                      TypeText(QStringLiteral("410"));
                      // Return accepts the dialog while the cursor is still in the field, with no
                      // Tab before it. The value being typed must therefore be taken over by OK as
                      // well, not just by leaving the field.
                      PressKey(Qt::Key_Return);
                  })
            .When([] { return !QApplication::activeModalWidget(); });
        QTRY_VERIFY_WITH_TIMEOUT(ok.Done(), 10000);
        QTRY_COMPARE(doc.GetCurrentPart()->m_dV2, 410.0);
        QTRY_COMPARE(dock.Part()->m_dV2, 410.0);
        QVERIFY(!dock.CurveChart()->title().contains(QStringLiteral("edited")));
    }

    // In a narrower window the dialog would cover the dock: it moves to the dock's left.
    void theDialogStepsAsideFromTheDock()
    {
        CMainFrame& frame = Start({kData + QStringLiteral("/three.lib")});
        // Puts the window where a dialog placed in the usual way would meet the dock. The short
        // wait lets the new geometry reach the dock before the dialog opens.
        frame.move(300, 40);
        frame.resize(900, 640);
        QTest::qWait(50);
        CCurveDock& dock = *frame.CurveDock();
        QRect dialogBox, dockBox;
        GuiScript script;
        script.Then([&] { frame.Action(ID_PART_EDIT)->trigger(); })
            .When([] { return ActiveModal<CMovDataDlg>() != nullptr; },
                  [&] {
                      dialogBox = ActiveModal<CMovDataDlg>()->frameGeometry();
                      dockBox = QRect(dock.mapToGlobal(QPoint(0, 0)), dock.size());
                      PressKey(Qt::Key_Escape);
                  })
            .When([] { return !QApplication::activeModalWidget(); });
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 10000);
        // Guards the premise of the test: the dock must begin less than 600 pixels into the 900
        // pixel window. If the dock were narrower, the dialog might miss it without moving at all.
        QVERIFY(dockBox.left() < frame.x() + 600);
        QVERIFY2(!dialogBox.intersects(dockBox), qPrintable(QStringLiteral("dialog right %1, dock left %2")
                                                               .arg(dialogBox.right()).arg(dockBox.left())));
        // Stepping aside must not push the dialog off the left edge of the screen.
        QVERIFY(dialogBox.left() >= 0);
    }

    void buttonKeysWorkFromTheLibraryWindow()
    {
        CMainFrame& frame = Start({kData + QStringLiteral("/three.lib")});
        frame.activateWindow();
        // Qt delivers shortcuts to the active window, so keys sent before this would press
        // nothing.
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        CCurveDock& dock = *frame.CurveDock();
        // A mnemonic presses its button as a click does, a moment later.
        QSignalSpy finished(&dock, &CCurveDock::runFinished);
        // The key goes to the library view and not to the dock, because that is where the focus is
        // in ordinary use. One spy serves both runs, since each wait() looks for a further signal.
        QTest::keyClick(frame.ActiveView(), Qt::Key_S, Qt::AltModifier);
        QVERIFY(finished.wait(kRunWait));
        QVERIFY2(dock.DcResult() && dock.DcResult()->run.ok(), qPrintable(dock.Message()));
        QTest::keyClick(frame.ActiveView(), Qt::Key_U, Qt::AltModifier);
        QVERIFY(finished.wait(kRunWait));
        QVERIFY2(dock.SurgeResult() && dock.SurgeResult()->run.ok(), qPrintable(dock.Message()));
    }

    void viewMenuTogglesAndMovIniRemembers()
    {
        {
            // A frame reference is valid until m_app.reset(), so each start has its own block and
            // the name cannot be used after its window has gone.
            CMainFrame& frame = Start({});
            QAction* toggle = frame.Action(ID_VIEW_CURVE);
            QVERIFY(toggle && toggle->isCheckable() && toggle->isChecked());
            QCOMPARE(toggle->statusTip(), QStringLiteral("Show or hide the V/I curve of the current part"));
            toggle->showStatusText(&frame);
            QCOMPARE(frame.StatusText(), toggle->statusTip());
            const int wide = frame.width();
            toggle->trigger();
            QVERIFY(!frame.CurveDock()->isVisible());
            // The library windows keep their room: the window gives back the dock's width.
            QVERIFY(frame.width() < wide - 300);
            // Read while the application still runs: the choice is written at the toggle, not just
            // at exit. The same check after the reset shows that closing does not overwrite it.
            QVERIFY(ReadAll(Ini()).contains("CurveDock=0"));
            m_app.reset();
        }
        QVERIFY(ReadAll(Ini()).contains("CurveDock=0"));
        {
            CMainFrame& frame = Start({});
            QVERIFY(!frame.CurveDock()->isVisible());
            QVERIFY(!frame.Action(ID_VIEW_CURVE)->isChecked());
            // With the dock hidden the window starts at its plain width. Showing the dock must
            // then add more than 300 pixels, the reverse of what hiding took away above.
            QCOMPARE(frame.width(), 720);
            frame.Action(ID_VIEW_CURVE)->trigger();
            QVERIFY(frame.CurveDock()->isVisible());
            QVERIFY(frame.width() > 720 + 300);
            // Shown again, it shows the current part at once.
            QVERIFY(frame.CurveDock()->ShowsPlot() || frame.CurveDock()->Reason().contains(QStringLiteral("empty")));
            m_app.reset();
        }
        QVERIFY(ReadAll(Ini()).contains("CurveDock=1"));
    }

    // Simulate against real ngspice; the GUI keeps running meanwhile.
    void simulateDrawsNgspicesPoints()
    {
        // Follows one run from the press to the drawn points, the readout and the CSV, then shows
        // another part to see all of it dropped.
        const CMovObj part;
        CCurveDock dock;
        dock.resize(440, 560);
        dock.show();
        dock.ShowPart(part, &part);
        QSignalSpy finished(&dock, &CCurveDock::runFinished);
        // A timer of 1 ms counts how often the event loop gets its turn. If the run blocked the
        // GUI thread, the count would still be 0 at the end. The counter is declared before the
        // timer, so it outlives the connection that writes to it.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        dock.SimulateButton()->click();
        // The run counts as started on return from click(), before any event is handled, so a
        // second press can be told apart from a first one.
        QVERIFY(dock.IsSimulating());
        // The one button serves to start and to stop, and its text with the mnemonic changes
        // along. The starting text must be back after the run.
        QCOMPARE(dock.SimulateButton()->text(), QStringLiteral("S&top"));
        QVERIFY(finished.wait(kRunWait));
        QVERIFY(ticks > 0);
        QVERIFY2(dock.DcResult() && dock.DcResult()->run.ok(), qPrintable(dock.Message()));
        QVERIFY(dock.DcResult()->maxDeviation < 1.0);
        QVERIFY(dock.CurveChart()->series().contains(dock.CurveChart()->SimulatedSeries()));
        const int shown = dock.CurveChart()->SimulatedSeries()->count();
        QVERIFY2(shown >= 30 && shown <= 70, qPrintable(QString::number(shown)));
        QCOMPARE(dock.SimulateButton()->text(), QStringLiteral("&Simulate"));
        // The same figures as the model's own rows for I1 and I2, so ngspice and the formula agree
        // to four digits at the two data-sheet points.
        QCOMPARE(dock.ReadoutValue(QStringLiteral("ngspice V at I1")), QStringLiteral("219.5 V"));
        QCOMPARE(dock.ReadoutValue(QStringLiteral("ngspice V at I2")), QStringLiteral("325.4 V"));
        QVERIFY(!dock.ReadoutValue(QStringLiteral("Largest deviation")).isEmpty());

        // The CSV now holds ngspice's points too.
        const QString csv = m_tmp.filePath(QStringLiteral("simulated.csv"));
        QCOMPARE(dock.ExportTo(csv), QString());
        QVERIFY(ReadAll(csv).contains("\nngspice,"));

        // Another part drops the simulated points.
        CMovObj other;
        // A single changed number is enough to make the old points wrong for the part shown, so
        // result, series and readout rows must all go together.
        other.m_dV1 = 200;
        dock.ShowPart(other, &other);
        QVERIFY(!dock.DcResult());
        QVERIFY(!dock.CurveChart()->series().contains(dock.CurveChart()->SimulatedSeries()));
        QVERIFY(dock.ReadoutValue(QStringLiteral("ngspice V at I1")).isEmpty());
    }

    void secondPressOrAnotherPartCancels()
    {
        const CMovObj part;
        CMovObj other;
        other.m_dV2 = 330;
        CCurveDock dock;
        dock.show();
        dock.ShowPart(part, &part);
        dock.SimulateButton()->click();
        QVERIFY(dock.IsSimulating());
        // The second press has to end the run at once as far as the dock is concerned, without
        // waiting for the process.
        dock.SimulateButton()->click();
        QVERIFY(!dock.IsSimulating());
        QCOMPARE(dock.Message(), QStringLiteral("Simulation stopped."));

        dock.SurgeButton()->click();
        dock.SimulateButton()->click();
        // The two kinds of run are independent and can be on together, so a change of part has to
        // cancel both.
        QVERIFY(dock.IsSimulating() && dock.IsSurging());
        dock.ShowPart(other, &other);
        QVERIFY(!dock.IsSimulating() && !dock.IsSurging());
        QVERIFY2(dock.Message().contains(QStringLiteral("the part changed")), qPrintable(dock.Message()));
        // The cancelled runs never land on the new part.
        QTest::qWait(1500);
        QVERIFY(!dock.DcResult() && !dock.SurgeResult());

        // The same part shown again (the library repainting) does not cancel.
        dock.SimulateButton()->click();
        dock.ShowPart(other, &other);
        QVERIFY(dock.IsSimulating());
        // The spy may be made this late because no event has been handled since the click, so the
        // end of the run cannot have been signalled yet.
        QSignalSpy finished(&dock, &CCurveDock::runFinished);
        QVERIFY(finished.wait(kRunWait));
        QVERIFY(dock.DcResult());
    }

    // Closing the dock (or the program) while ngspice runs stops it and crashes nothing:
    // no ngspice of ours is left, not even one that would have run on for half a minute
    // (an ngspice that waits before it starts).
    void closingWhileARunIsOn()
    {
        QFile slow(m_tmp.filePath(QStringLiteral("slow/ngspice")));
        QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("slow"))));
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.write("#!/bin/sh\nsleep 30\nexec ngspice \"$@\"\n");
        slow.close();
        QVERIFY(slow.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The earlier tests' simulators end once idle for a second.
        QTRY_COMPARE_WITH_TIMEOUT(NgspiceChildren(), 0, 3000);
        for (const std::string& program : {std::string("ngspice"), slow.fileName().toStdString()}) {
            const CMovObj part;
            auto dock = std::make_unique<CCurveDock>();
            dock->SimulatorOptions().program = program;
            dock->show();
            dock->ShowPart(part, &part);
            dock->SimulateButton()->click();
            dock->SurgeButton()->click();
            QVERIFY(dock->IsSimulating() && dock->IsSurging());
            if (program != "ngspice")
                QTRY_VERIFY(NgspiceChildren() > 0);  // both, unless the pool has one thread
            dock.reset();
            QTRY_COMPARE_WITH_TIMEOUT(NgspiceChildren(), 0, 2000);
        }
    }

    void failuresNameTheirCause()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.show();
        dock.ShowPart(part, &part);
        dock.SimulatorOptions().program = m_tmp.filePath(QStringLiteral("missing/ngspice")).toStdString();
        // runFinished comes for a run that could not start as well. Without that, the buttons
        // would stay in their running state and this wait would time out.
        QVERIFY(WaitRun(dock, dock.SimulateButton()));
        QVERIFY2(dock.Message().startsWith(QStringLiteral("Simulate failed: ")), qPrintable(dock.Message()));
        QVERIFY2(dock.Message().contains(QStringLiteral("ngspice")), qPrintable(dock.Message()));
        QVERIFY(!dock.DcResult());
        QVERIFY(WaitRun(dock, dock.SurgeButton()));
        QVERIFY2(dock.Message().startsWith(QStringLiteral("Surge failed: ")), qPrintable(dock.Message()));

        // A comment that would break the deck runs as the file holds it: on one line.
        CMovObj bad;
        bad.m_strComment = "*first line\nR1 1 7 1";
        dock.SimulatorOptions().program = "ngspice";
        dock.ShowPart(bad, &bad);
        // The line break is gone from the part that the dock holds, not just from the text given
        // to ngspice, so the simulated part and the shown part are the same.
        QVERIFY(dock.Part()->m_strComment.find('\n') == std::string::npos);
        QVERIFY(WaitRun(dock, dock.SimulateButton()));
        QVERIFY2(dock.DcResult() && dock.DcResult()->run.ok(), qPrintable(dock.Message()));
    }

    // Where the law stops describing a varistor: a marker on the curve and a readout row.
    void showsTheVaristorEnd()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.show();
        dock.ShowPart(part, &part);
        // Calculates the end point apart from the dock, so the marker and the readout are checked
        // against the model and not against each other.
        const ModelCurve curve(part);
        QVERIFY(curve.VaristorEndCurrent());
        QScatterSeries* end = dock.CurveChart()->VaristorEndSeries();
        QVERIFY(dock.CurveChart()->series().contains(end));
        QCOMPARE(end->count(), 1);
        // The marker uses the logarithm of the current for x, like the curve it sits on.
        QCOMPARE(end->at(0).x(), std::log10(*curve.VaristorEndCurrent()));
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Varistor end")),
                 QStringLiteral("%1 at %2 (alpha below 1)")
                     .arg(FormatSi(*curve.VaristorEndCurrent(), "A"), FormatSi(curve.VaristorEndVoltage(), "V", 4)));
    }

    // The window shows the part as the saved file holds it, however it was typed: its
    // figures are those movlib finds in the saved file.
    void showsThePartAsSaved_data()
    {
        // The rows use values with more digits than a library may keep. The test does not state
        // the rounded numbers; it gets them by writing and reading the library.
        QTest::addColumn<double>("i1");
        QTest::addColumn<double>("v1");
        QTest::addColumn<double>("i2");
        QTest::addColumn<double>("v2");
        QTest::addColumn<double>("inom");
        QTest::addColumn<double>("bulk");
        // Typed, N is 42; saved (220 V twice), N is negative.
        QTest::newRow("V2 220.5 saved as 220") << 1e-3 << 220.0 << 1.1e-3 << 220.5 << 1.1e-3 << 1e-4;
        QTest::newRow("V2 325.4") << 1e-3 << 220.0 << 100.0 << 325.4 << 100.0 << 1.0;
        QTest::newRow("I1 1.234 mA, Inom 123.4") << 1.234e-3 << 220.0 << 100.0 << 325.0 << 123.4 << 1.0;
        QTest::newRow("V1 219.96") << 1e-3 << 219.96 << 100.0 << 325.0 << 100.0 << 2.345;
    }
    void showsThePartAsSaved()
    {
        QFETCH(double, i1);
        QFETCH(double, v1);
        QFETCH(double, i2);
        QFETCH(double, v2);
        QFETCH(double, inom);
        QFETCH(double, bulk);
        std::vector<CMovObj> typed(1);
        CMovObj& part = typed[0];
        part.m_strName = "TESTSAVED";
        part.m_dI1 = i1;
        part.m_dV1 = v1;
        part.m_dI2 = i2;
        part.m_dV2 = v2;
        part.m_dInom = inom;
        part.m_dBulk = bulk;
        // Copied before the library is written, so the dock receives the values as typed, whatever
        // happens to the vector afterwards.
        const CMovObj given = part;
        std::vector<CMovObj> saved;
        // One trip through the file format gives the reference part. All expectations below come
        // from it and none from the typed values.
        ReadLibrary(WriteLibrary(typed), saved);
        QCOMPARE(saved.size(), std::size_t{1});
        const ModelCurve file(saved[0]);

        CCurveDock dock;
        dock.show();
        dock.ShowPart(given, &given);
        QCOMPARE(dock.Part()->m_dV2, saved[0].m_dV2);
        QCOMPARE(ModelCurve(*dock.Part()).Written().n, file.Written().n);
        // An empty reason means that the curve can be drawn. The test takes either branch, since
        // the first row becomes unusable just by being saved.
        const std::string unusable = UnusableReason(file);
        QCOMPARE(dock.ShowsPlot(), unusable.empty());
        if (unusable.empty()) {
            QVERIFY2(dock.ReadoutValue(QStringLiteral("N (alpha)")).startsWith(QString::number(file.Written().n) + " ("),
                     qPrintable(dock.ReadoutValue(QStringLiteral("N (alpha)"))));
            QCOMPARE(dock.CurveChart()->Data().limit, file.LimitCurrent());
        } else {
            // The first 16 characters of the library's wording are left out of the comparison, so
            // the dock may begin the sentence in its own way.
            QVERIFY2(dock.Reason().contains(QString::fromStdString(unusable).mid(16), Qt::CaseInsensitive),
                     qPrintable(dock.Reason()));
        }
    }

    // The line under the buttons speaks of what is shown, never of the last part's run.
    void messagesFollowWhatIsShown()
    {
        const CMovObj part;
        CMovObj unusable;
        // Equal voltages at two currents give a voltage ratio of 1, whose logarithm is 0, so no
        // exponent can be derived from the points.
        unusable.m_dV2 = unusable.m_dV1;  // N of 0
        CMovObj other;
        other.m_dV2 = 330;
        CCurveDock dock;
        dock.resize(440, 600);
        dock.show();
        // The three ways in which the shown part can go away: replaced by one without a plot,
        // replaced by a good one, or none at all.
        const std::function<void()> changes[] = {
            [&] { dock.ShowPart(unusable, &unusable); },
            [&] { dock.ShowPart(other, &other); },
            [&] { dock.ShowNoPart(QStringLiteral("No library is open.")); },
        };
        for (const auto& change : changes) {
            // Shows the first part again in each round, because the change at the end of the round
            // before has taken it away. The surge then leaves a message for the next change to
            // clear.
            dock.ShowPart(part, &part);
            QVERIFY(WaitRun(dock, dock.SurgeButton()));
            QVERIFY2(dock.Message().startsWith(QStringLiteral("Surge: ")), qPrintable(dock.Message()));
            change();
            // Checked without letting events run, so the message must be cleared by the change
            // itself.
            QCOMPARE(dock.Message(), QString());
        }
    }

    // Editing with the Surge tab on top: the window turns to the curve that follows the
    // fields, which the modal dialog leaves as the one thing to look at.
    void editingShowsTheCurve()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.resize(440, 600);
        dock.show();
        dock.ShowPart(part, &part);
        dock.Tabs()->setCurrentWidget(dock.SurgeTab());
        CMovObj copy = part;
        copy.m_dV2 = 340;
        dock.ShowPart(copy, &copy, true);
        QCOMPARE(dock.Tabs()->currentWidget(), dock.CurveTab());
        QVERIFY(dock.CurveChart()->title().endsWith(QStringLiteral("(being edited)")));
    }

    // Libraries handed over by another start, or opened later, cascade from the top left,
    // each wholly in view beside the dock.
    void newLibraryWindowsCascadeInView()
    {
        QStringList files;
        for (const char* name : {"A.LIB", "B.LIB", "C.LIB", "D.LIB", "E.LIB", "F.LIB"}) {
            // QFile::copy does not overwrite, so an older file of the same name has to go first.
            QFile::remove(m_tmp.filePath(name));
            QVERIFY(QFile::copy(kData + QStringLiteral("/three.lib"), m_tmp.filePath(name)));
            files << m_tmp.filePath(name);
        }
        // takeFirst() removes A.LIB from the list. Of the five left, B to D come as if from
        // another start, and E and F, at 3 and 4, are opened one by one, so both ways of opening
        // are covered in one cascade.
        CMainFrame& frame = Start({files.takeFirst()});
        m_app->OpenFilesFromAnotherStart(files.mid(0, 3));
        frame.DocManager().OpenDocumentFile(files[3]);
        frame.DocManager().OpenDocumentFile(files[4]);
        QMdiArea& area = *frame.MdiArea();
        // Positions of the inner windows count from the viewport's corner, so its rectangle can be
        // compared with their geometry directly.
        const QRect inside = area.viewport()->rect();
        QPoint last(-1, -1);
        for (QMdiSubWindow* sub : area.subWindowList(QMdiArea::CreationOrder)) {
            QVERIFY2(inside.contains(sub->geometry()),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4 x %5 in %6 x %7").arg(sub->windowTitle())
                                    .arg(sub->x()).arg(sub->y()).arg(sub->width()).arg(sub->height())
                                    .arg(inside.width()).arg(inside.height())));
            // Each window must lie to the right of and below the one before. The first is excused
            // by the starting value of -1, and one at 0,0 is too, as the cascade may begin again
            // there when room runs out.
            if (last.x() >= 0 && sub->pos() != QPoint(0, 0))
                QVERIFY(sub->x() > last.x() && sub->y() > last.y());
            last = sub->pos();
        }
    }

    // F1 opens the help's contents; F9 shows and hides the window, from the library too.
    void keysForHelpAndTheWindow()
    {
        CMainFrame& frame = Start({kData + QStringLiteral("/three.lib")});
        QVERIFY(frame.CurveDock()->isVisible());
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QTest::keyClick(frame.ActiveView(), Qt::Key_F9);
        QVERIFY(!frame.CurveDock()->isVisible());
        QTest::keyClick(frame.ActiveView(), Qt::Key_F9);
        QVERIFY(frame.CurveDock()->isVisible());
        QTest::keyClick(frame.ActiveView(), Qt::Key_F1);
        // The help window may not exist yet when the key returns, so the pointer is tested on
        // every try before it is used.
        QTRY_VERIFY(m_app->HelpWindow() && m_app->HelpWindow()->isVisible());
        m_app->HelpWindow()->close();
    }

    // The crosshair reads the curve off under the mouse; wheel zoom about the cursor and
    // back to the whole plot, with round ticks at any range.
    void crosshairAndZoom()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.resize(440, 600);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        dock.ShowPart(part, &part);
        CPlotView& view = *dock.CurveView();
        const QRectF area = view.mapFromScene(dock.CurveChart()->plotArea()).boundingRect();
        const QPointF middle = area.center();
        QTest::mouseMove(view.viewport(), middle.toPoint());
        QTRY_VERIFY(!view.CrosshairText().isEmpty());
        const QString text = view.CrosshairText();
        QVERIFY2(text.startsWith(QStringLiteral("I ")) && text.contains(QStringLiteral(" V ")), qPrintable(text));
        // The voltage shown is the model's at the current shown.
        const QPointF value = dock.CurveChart()->mapToValue(view.mapToScene(middle.toPoint()), dock.CurveChart()->ModelSeries());
        const std::optional<ReadOff> read = dock.CurveChart()->ReadAt(value.x());
        QVERIFY(read);
        QVERIFY(std::fabs(read->point.y() - ModelCurve(part).VoltageAt(std::pow(10.0, value.x()))) < 0.5);

        auto* volts = qobject_cast<QCategoryAxis*>(dock.CurveChart()->axes(Qt::Vertical).constFirst());
        QVERIFY(volts);
        const double span = volts->max() - volts->min();
        // The labelled round steps.
        const auto ticks = [&] { return volts->count(); };
        view.ZoomAbout(middle, 2);
        QVERIFY(view.Zoomed());
        QVERIFY(std::fabs((volts->max() - volts->min()) - span / 2) < span * 0.01);
        QVERIFY2(ticks() >= 2 && ticks() <= 9, qPrintable(QString::number(ticks())));
        // Far out: still a handful of ticks, never thousands.
        view.ZoomAbout(middle, 0.001);
        QVERIFY2(ticks() >= 2 && ticks() <= 9, qPrintable(QString::number(ticks())));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, middle.toPoint());
        QVERIFY(!view.Zoomed());
        QVERIFY(std::fabs((volts->max() - volts->min()) - span) < span * 0.01);

        // On the surge plot: time, voltage and current.
        QVERIFY(WaitRun(dock, dock.SurgeButton()));
        CPlotView& surge = *dock.SurgeView();
        const QPointF at = surge.mapFromScene(dock.SurgeChart()->plotArea()).boundingRect().center();
        surge.ShowCrosshairAt(at);
        QVERIFY2(surge.CrosshairText().startsWith(QStringLiteral("t ")) && surge.CrosshairText().contains(QStringLiteral(", I ")),
                 qPrintable(surge.CrosshairText()));
    }

    // Compare: pinned curves stay under their names while other parts are shown; measured
    // points with the model's largest deviation; the voltage axis on a log scale.
    // The table goes to the clipboard as tab-separated rows (Ctrl+C on the table and the
    // plots); a click on a legend entry hides its curve and another shows it again.
    void copyTableAndLegendToggles()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.resize(440, 600);
        dock.show();
        dock.ShowPart(part, &part);
        const QString text = dock.ReadoutText();
        QVERIFY2(text.startsWith(QStringLiteral("Model V at I1\t") + dock.ReadoutValue(QStringLiteral("Model V at I1")) + "\n"), qPrintable(text));
        QCOMPARE(text.count(QLatin1Char('\n')), dock.Readout()->rowCount());
        QCOMPARE(text.count(QLatin1Char('\t')), dock.Readout()->rowCount());
        for (QWidget* on : {static_cast<QWidget*>(dock.Readout()), static_cast<QWidget*>(dock.CurveView()), static_cast<QWidget*>(dock.SurgeView())}) {
            const QList<QAction*> actions = on->actions();
            QVERIFY(std::any_of(actions.begin(), actions.end(), [](QAction* a) { return a->shortcut() == QKeySequence(QKeySequence::Copy); }));
        }
        dock.CopyReadout();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);

        CCurveChart& chart = *dock.CurveChart();
        QLegendMarker* sheet = nullptr;
        for (QLegendMarker* marker : chart.legend()->markers())
            if (marker->label() == QStringLiteral("Data sheet"))
                sheet = marker;
        QVERIFY(sheet);
        emit sheet->clicked();
        QVERIFY(!sheet->series()->isVisible());
        QVERIFY(sheet->isVisible());  // the entry stays, to show the curve again
        emit sheet->clicked();
        QVERIFY(sheet->series()->isVisible());
    }

    // The axes take in the pinned curves: an 18 V part pinned beside a 1 kV part stays on
    // the plot, also after Whole Plot.
    void axesTakeInPinnedCurves()
    {
        CMovObj low, high;
        low.m_strName = "TESTLOW";
        low.m_dV1 = 18;
        low.m_dV2 = 40;
        low.m_dI2 = 10;
        high.m_strName = "TESTHIGH";
        high.m_dV1 = 1000;
        high.m_dV2 = 1650;
        CCurveDock dock;
        dock.resize(440, 600);
        dock.show();
        dock.ShowPart(low, &low);
        QVERIFY2(dock.ShowsPlot(), qPrintable(dock.Reason()));
        QVERIFY(dock.PinCurve());
        dock.ShowPart(high, &high);
        CCurveChart& chart = *dock.CurveChart();
        const auto* volts = qobject_cast<QValueAxis*>(chart.axes(Qt::Vertical).constFirst());
        QVERIFY(volts);
        // The pinned curve passes 18 V at 1 mA and 40 V at 10 A: both on the plot.
        QVERIFY2(volts->min() <= 18 && volts->max() >= 1650, qPrintable(QStringLiteral("%1 to %2").arg(volts->min()).arg(volts->max())));
        // Kilovolts read as such on the linear axis too: "1.50 kV", not "1500 V".
        auto* labelled = qobject_cast<QCategoryAxis*>(chart.axes(Qt::Vertical).constFirst());
        QVERIFY(labelled);
        QVERIFY(labelled->count() >= 3);
        for (const QString& label : labelled->categoriesLabels()) {
            const double at = labelled->endValue(label);
            const QRegularExpression form(at >= 1000 ? QStringLiteral("^(\\d+(\\.\\d+)?) kV$") : QStringLiteral("^(\\d+) V$"));
            const QRegularExpressionMatch match = form.match(label);
            QVERIFY2(match.hasMatch(), qPrintable(label));
            QCOMPARE(match.captured(1).toDouble() * (at >= 1000 ? 1000 : 1), at);
        }
        QVERIFY(chart.PinnedSeries(0)->count() > 10);
        dock.CurveView()->ZoomAbout(dock.CurveView()->rect().center(), 3);
        dock.CurveView()->ResetZoom();
        QVERIFY(volts->min() <= 18 && volts->max() >= 1650);
    }

    void pinnedCurvesAndMeasuredPoints()
    {
        CMovObj parts[4];
        for (int k = 0; k < 4; ++k) {
            parts[k].m_strName = "TESTPIN" + std::to_string(k);
            parts[k].m_dV2 = 320 + 10 * k;
        }
        CCurveDock dock;
        dock.resize(440, 600);
        dock.show();
        for (int k = 0; k < 3; ++k) {
            dock.ShowPart(parts[k], &parts[k]);
            QVERIFY(dock.PinCurve());
        }
        dock.ShowPart(parts[3], &parts[3]);
        QVERIFY(!dock.PinCurve());  // four curves at most: three pinned and the shown one
        CCurveChart& chart = *dock.CurveChart();
        QCOMPARE(chart.PinnedCount(), 3);
        QStringList legend;
        for (QLegendMarker* marker : chart.legend()->markers())
            legend << marker->label();
        for (int k = 0; k < 3; ++k) {
            QVERIFY(chart.series().contains(chart.PinnedSeries(k)));
            QVERIFY2(legend.contains(QStringLiteral("TESTPIN%1").arg(k)), qPrintable(legend.join(",")));
            QVERIFY(chart.PinnedSeries(k)->count() > 10);
        }

        // Measured points 2 % above the model at three currents, one line of junk, a header.
        const ModelCurve curve(parts[3]);
        QByteArray csv = "current,voltage\nnot a point\n";
        for (const double i : {1e-3, 1.0, 50.0})
            csv += QByteArray::number(i) + "," + QByteArray::number(curve.VoltageAt(i) * 1.02, 'g', 9) + "\n";
        const QString file = m_tmp.filePath(QStringLiteral("measured.csv"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(csv);
        out.close();
        QCOMPARE(dock.LoadMeasured(file), QString());
        QCOMPARE(chart.MeasuredSeries()->count(), 3);
        QVERIFY2(dock.ReadoutValue(QStringLiteral("Model vs measured")).startsWith(QStringLiteral("-1.96 % at ")),
                 qPrintable(dock.ReadoutValue(QStringLiteral("Model vs measured"))));
        QFile bad(m_tmp.filePath(QStringLiteral("bad.csv")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("0.001,-5\n");
        bad.close();
        QVERIFY(dock.LoadMeasured(bad.fileName()).contains(QStringLiteral("positive")));
        QCOMPARE(chart.MeasuredSeries()->count(), 3);  // the last good points stay
        // The points belong to the part they were loaded for: another part shows none and
        // has no row of them; they come back with their part.
        dock.ShowPart(parts[0], &parts[0]);
        QCOMPARE(chart.MeasuredSeries()->count(), 0);
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Model vs measured")), QString());
        dock.ShowPart(parts[3], &parts[3]);
        QCOMPARE(chart.MeasuredSeries()->count(), 3);
        QVERIFY(dock.ReadoutValue(QStringLiteral("Model vs measured")).endsWith(QStringLiteral("measured.csv")));

        chart.SetLogVoltage(true);
        QVERIFY(qobject_cast<QCategoryAxis*>(chart.axes(Qt::Vertical).constFirst()));
        QVERIFY(chart.ModelSeries()->attachedAxes().contains(chart.axes(Qt::Vertical).constFirst()));
        chart.SetLogVoltage(false);
        QVERIFY(qobject_cast<QValueAxis*>(chart.axes(Qt::Vertical).constFirst()));
        dock.ClearPinned();
        QCOMPARE(chart.PinnedCount(), 0);
    }

    // File > Export Part Sheet as PDF: one page with the part's values, readout and plots.
    void partSheetAsPdf()
    {
        CMainFrame& frame = Start({kData + QStringLiteral("/three.lib")});
        CCurveDock& dock = *frame.CurveDock();
        // The surge runs first, since the sheet is expected to name the peak clamping voltage.
        QVERIFY(WaitRun(dock, dock.SurgeButton()));
        const QString pdf = m_tmp.filePath(QStringLiteral("sheet.pdf"));
        frame.promptPartSheetFile = [&](const QString& suggested) {
            [&] { QVERIFY(suggested.endsWith(QStringLiteral("-sheet.pdf"))); }();
            return pdf;
        };
        // Removes any older file, so the bytes read below can come from this export alone.
        QFile::remove(pdf);
        frame.Action(ID_FILE_EXPORT_PART_SHEET)->trigger();
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
        const QByteArray bytes = ReadAll(pdf);
        QVERIFY(bytes.startsWith("%PDF-"));
        // One page, and its text names the part, the library and the readout.
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        // The text check runs only where pdftotext is installed. Elsewhere the test is content
        // with the PDF header and the absence of messages.
        if (text.waitForStarted(5000)) {
            QVERIFY(text.waitForFinished(20000));
            const QString words = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(words.contains(Shown(dock)) && words.contains(QStringLiteral("three.lib")) &&
                         words.contains(QStringLiteral("Peak clamping voltage")),
                     qPrintable(words));
            // pdftotext ends every page with a form feed, so one of them means one page.
            QCOMPARE(words.count(QLatin1Char('\f')), 1);
        }
        // A folder that is not there: the cause, and no file.
        const QString missing = m_tmp.filePath(QStringLiteral("no/such/sheet.pdf"));
        QVERIFY(frame.ExportPartSheet(missing).startsWith(QStringLiteral("Cannot export the part sheet to")));
        QVERIFY(!QFile::exists(missing));
    }

    // The shown choice outlives File > Exit and the close button alike.
    void exitKeepsTheDocksVisibility_data()
    {
        // The four rows combine both states of the dock with both ways to leave, because each way
        // out could store the state after the windows have already been hidden.
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("shown, File > Exit") << true << true;
        QTest::newRow("shown, close button") << true << false;
        QTest::newRow("hidden, File > Exit") << false << true;
        QTest::newRow("hidden, close button") << false << false;
    }
    void exitKeepsTheDocksVisibility()
    {
        QFETCH(bool, shown);
        QFETCH(bool, byMenu);
        {
            CMainFrame& frame = Start({});
            // The dock is visible on a first start, so one use of the menu item hides it.
            if (!shown)
                frame.Action(ID_VIEW_CURVE)->trigger();
            QCOMPARE(frame.CurveDock()->isVisible(), shown);
            if (byMenu)
                frame.Action(ID_APP_EXIT)->trigger();
            else
                frame.close();
            // Closing hides the main window and with it the dock. What must be kept is the user's
            // choice, not the visibility at that moment.
            QVERIFY(!frame.isVisible());
            m_app.reset();
        }
        QVERIFY(ReadAll(Ini()).contains(shown ? "CurveDock=1" : "CurveDock=0"));
        // A second start reads the file back, so the test covers the loading as well as the
        // saving.
        CMainFrame& frame = Start({});
        QCOMPARE(frame.CurveDock()->isVisible(), shown);
    }

    // A surge of a part clamping at 4 kV: the event loop keeps turning while ngspice runs
    // and while its result is drawn.
    void surgeOfA4kVPartNeverStallsTheEventLoop()
    {
        CMovObj part;
        part.m_strName = "TEST4K";
        part.m_dV1 = 2500;
        part.m_dV2 = 4100;
        CCurveDock dock;
        dock.resize(440, 600);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        dock.ShowPart(part, &part);
        // A stall is this thread's own work between two turns of the loop, as long as it would
        // take on an idle machine: the wall time also counts waits for a core (other tests run
        // beside this one), unless a gap is long enough to be a blocked thread.
        const auto threadMs = [] {
            timespec t{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
        };
        QElapsedTimer clock;
        qint64 last = 0, lastCpu = threadMs(), worst = 0;
        QTimer probe;
        probe.setInterval(5);
        connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed(), cpu = threadMs();
            const qint64 gap = now - last;
            worst = std::max(worst, gap > 500 ? gap : cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
        clock.start();
        probe.start();
        QVERIFY(WaitRun(dock, dock.SurgeButton()));
        QVERIFY2(dock.SurgeResult() && dock.SurgeResult()->run.ok(), qPrintable(dock.Message()));
        QTest::qWait(300);  // the drawing of the result
        probe.stop();
        QVERIFY(dock.SurgeResult()->peakVoltage > 3500);
        qInfo("longest stretch of the event loop's own work: %lld ms", static_cast<long long>(worst));
        QVERIFY2(worst <= 50, qPrintable(QStringLiteral("the event loop stalled for %1 ms").arg(worst)));
    }

    // Every surge axis has its SI prefix, as the table: 125 kV, not 125000 V; the
    // crosshair reads the true values off.
    void surgeAxesCarryPrefixes_data()
    {
        QTest::addColumn<double>("volts");
        QTest::addColumn<double>("amps");
        QTest::addColumn<QString>("vUnit");
        QTest::addColumn<QString>("iUnit");
        QTest::newRow("kilovolts, kiloamperes") << 125000.0 << 3000.0 << QStringLiteral("kV") << QStringLiteral("kA");
        QTest::newRow("volts, amperes") << 400.0 << 245.0 << QStringLiteral("V") << QStringLiteral("A");
        QTest::newRow("volts, milliamperes") << 60.0 << 0.02 << QStringLiteral("V") << QStringLiteral("mA");
    }
    void surgeAxesCarryPrefixes()
    {
        QFETCH(double, volts);
        QFETCH(double, amps);
        QFETCH(QString, vUnit);
        QFETCH(QString, iUnit);
        // A half sine of 20 us.
        std::vector<SurgeSample> samples;
        for (int k = 0; k <= 200; ++k) {
            const double t = k * 1e-7;
            const double shape = std::sin(M_PI * t / 20e-6);
            samples.push_back({t, volts * shape, amps * shape});
        }
        CSurgeChart chart;
        chart.SetSamples(samples, QStringLiteral("test"));
        const auto* vAxis = qobject_cast<QValueAxis*>(chart.axes(Qt::Vertical).at(0));
        const auto* iAxis = qobject_cast<QValueAxis*>(chart.axes(Qt::Vertical).at(1));
        QVERIFY(vAxis && iAxis);
        QCOMPARE(QString::fromUtf8(vAxis->labelFormat().toLatin1()), QStringLiteral("%g ") + vUnit);
        QCOMPARE(QString::fromUtf8(iAxis->labelFormat().toLatin1()), QStringLiteral("%g ") + iUnit);
        // The axis ends within one step above the peak, in the prefixed unit.
        QVERIFY2(vAxis->max() >= volts / chart.VoltageScale() && vAxis->max() < 2 * volts / chart.VoltageScale(), qPrintable(QString::number(vAxis->max())));
        const std::optional<ReadOff> peak = chart.ReadAt(10.0);
        QVERIFY(peak);
        QCOMPARE(peak->text, QStringLiteral("t %1, V %2, I %3").arg(FormatSi(10e-6, "s"), FormatSi(volts, "V", 4), FormatSi(amps, "A")));
    }

    // A zoom into a long run draws the part on show at the zoom's resolution: 5 ms of
    // mains around a 2 us spike is 500 spans of 10 us over the whole run, and would draw the
    // spike as one span's four points.
    void surgeZoomDrawsTheSamplesOnShow()
    {
        std::vector<SurgeSample> samples;
        for (int k = 0; k <= 50000; ++k) {
            const double t = k * 1e-7;  // 0 to 5 ms, 0.1 us apart
            const double spike = std::exp(-std::pow((t - 1e-3) / 0.5e-6, 2));
            samples.push_back({t, 325 * std::sin(2 * M_PI * 50 * t) + 700 * spike, 100 * spike});
        }
        CSurgeChart chart;
        chart.SetSamples(samples, QStringLiteral("test"));
        const auto inside = [&](double from, double to) {
            int n = 0;
            for (const QPointF& p : chart.VoltageSeries()->points())
                n += p.x() >= from && p.x() <= to;
            return n;
        };
        QVERIFY2(inside(990, 1010) <= 12, qPrintable(QString::number(inside(990, 1010))));
        auto* tAxis = qobject_cast<QValueAxis*>(chart.axes(Qt::Horizontal).at(0));
        QVERIFY(tAxis);
        // Edges between samples: 990.1 to 1010.0 us are inside.
        tAxis->setRange(990.05, 1010.05);
        // All 200 samples inside drawn (fewer than four per span), and one either side.
        QCOMPARE(inside(990.05, 1010.05), 200);
        QCOMPARE(chart.VoltageSeries()->count(), 202);
        QCOMPARE(chart.CurrentSeries()->count(), 202);
        double peak = 0;
        for (const QPointF& p : chart.CurrentSeries()->points())
            peak = std::max(peak, p.y() * chart.CurrentScale());
        QCOMPARE(peak, 100.0);  // the sample at 1 ms itself
        // Back to the whole run: the 500 spans again.
        tAxis->setRange(0, 5000);
        QVERIFY(chart.VoltageSeries()->count() <= 2000);
    }

    void iSquaredTReadsInAmpereSquaredSeconds_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("a fifth") << 0.192 << QString::fromUtf8("0.1920 A²s");
        QTest::newRow("tens") << 23.456 << QString::fromUtf8("23.46 A²s");
        QTest::newRow("thousands") << 12345.0 << QString::fromUtf8("12345 A²s");
        QTest::newRow("millions") << 2.5e6 << QString::fromUtf8("2.500e+06 A²s");
        QTest::newRow("tiny") << 4e-5 << QString::fromUtf8("4.000e-05 A²s");
        QTest::newRow("none") << 0.0 << QString::fromUtf8("0 A²s");
    }
    void iSquaredTReadsInAmpereSquaredSeconds()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FormatI2t(value), text);
    }

    // With tolerance corners each figure comes from the corner where it is worst, and says
    // which; the legend names the corner whose current is drawn.
    void surgeCornersNameEachWorstFigure()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.resize(440, 700);
        dock.show();
        dock.ShowPart(part, &part);
        dock.WaveChoice()->setCurrentIndex(dock.WaveChoice()->findData(static_cast<int>(SurgeWave::CombinationWave)));
        // Below the varistor end, where the highest clamp is the 1.1 corner's.
        dock.LevelField()->setText(QStringLiteral("500"));
        dock.LineChoice()->setCurrentIndex(dock.LineChoice()->findData(QStringLiteral("230ac")));
        dock.ToleranceChoice()->setCurrentIndex(dock.ToleranceChoice()->findData(10.0));
        QVERIFY(WaitRun(dock, dock.SurgeButton()));
        QVERIFY2(dock.BenchResult() && dock.BenchResult()->ok(), qPrintable(dock.Message()));
        const SurgeResult& bench = *dock.BenchResult();
        QCOMPARE(bench.corners.size(), std::size_t(3));
        const auto corner = [](const SurgeCorner& c) { return QStringLiteral(" (V1, V2 x %1)").arg(c.scale, 0, 'g', 3); };
        const auto most = [&](double SurgeCorner::*figure) {
            return *std::max_element(bench.corners.begin(), bench.corners.end(),
                                     [&](const SurgeCorner& a, const SurgeCorner& b) { return a.*figure < b.*figure; });
        };
        // The lowest clamp lets the most current through: the figures part company.
        const SurgeCorner current = most(&SurgeCorner::peakCurrent);
        const SurgeCorner& clamp = bench.corners[static_cast<std::size_t>(bench.worstClamp)];
        QVERIFY2(current.scale != clamp.scale, "the corners do not differ in current");
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Peak clamping voltage")), FormatSi(clamp.peakVoltage, "V", 4) + corner(clamp));
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Surge peak current")), FormatSi(current.peakCurrent, "A") + corner(current));
        const SurgeCorner energy = most(&SurgeCorner::energy);
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Energy absorbed")), FormatSi(energy.energy, "J") + corner(energy));
        // I squared t in A squared seconds, the number itself: 4 significant digits of it.
        const SurgeCorner i2t = most(&SurgeCorner::i2t);
        const QString shown = dock.ReadoutValue(QString::fromUtf8("I²t"));
        QVERIFY2(shown.endsWith(QString::fromUtf8(" A²s") + corner(i2t)), qPrintable(shown));
        bool ok = false;
        const double number = shown.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        QVERIFY2(ok && std::fabs(number - i2t.i2t) <= 5e-4 * i2t.i2t, qPrintable(shown));
        QVERIFY(dock.Message().contains(FormatSi(energy.energy, "J") + corner(energy)));
        QCOMPARE(dock.SurgeChart()->CurrentSeries()->name(), QStringLiteral("I x %1").arg(clamp.scale, 0, 'g', 3));
    }

    void surgeShowsTheWaveform()
    {
        const CMovObj part;
        CCurveDock dock;
        dock.resize(440, 600);
        dock.show();
        dock.ShowPart(part, &part);
        QVERIFY(WaitRun(dock, dock.SurgeButton()));
        QVERIFY2(dock.SurgeResult() && dock.SurgeResult()->run.ok(), qPrintable(dock.Message()));
        const SurgeCorner& surge = *dock.SurgeResult();
        QCOMPARE(dock.Tabs()->currentWidget(), dock.SurgeTab());
        QVERIFY(dock.SurgeChart()->VoltageSeries()->count() > 100);
        QCOMPARE(dock.SurgeChart()->CurrentSeries()->count(), dock.SurgeChart()->VoltageSeries()->count());
        // Clamped near the model's voltage at the peak current, I2.
        QVERIFY2(surge.peakVoltage > 300 && surge.peakVoltage < 360, qPrintable(QString::number(surge.peakVoltage)));
        QVERIFY(surge.energy > 0);
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Peak clamping voltage")), FormatSi(surge.peakVoltage, "V", 4));
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Energy absorbed")), FormatSi(surge.energy, "J"));
        QVERIFY(dock.SurgeChart()->title().contains(FormatSi(surge.peakVoltage, "V", 4)));
        QCOMPARE(dock.ReadoutValue(QStringLiteral("Past the varistor end")), QStringLiteral("no"));

        const QString png = m_tmp.filePath(QStringLiteral("surge.png"));
        QCOMPARE(dock.ExportTo(png), QString());
        QCOMPARE(QImage(png).size(), dock.SurgeView()->size() * 2);
        const QString csv = m_tmp.filePath(QStringLiteral("surge.csv"));
        QCOMPARE(dock.ExportTo(csv), QString());
        QVERIFY(ReadAll(csv).startsWith("time_s,voltage_V,current_A\n"));
        // The time column without ngspice's float noise: no time has more than 12
        // significant digits (0.1 ns read back as 9.999999960041972e-11 has 16).
        const QList<QByteArray> lines = ReadAll(csv).split('\n');
        for (qsizetype k = 1; k < lines.size(); ++k) {
            if (lines[k].isEmpty())
                continue;
            QByteArray time = lines[k].split(',').constFirst();
            time = time.left(time.indexOf('e') < 0 ? time.size() : time.indexOf('e'));
            time.replace("-", "").replace(".", "");
            while (time.startsWith('0'))
                time.remove(0, 1);
            QVERIFY2(time.size() <= 12, lines[k].constData());
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(CurveDockTest)
#include "CurveDockTest.moc"
