// Switching library windows: the V/I Curve window shows the active library's part, and each
// library keeps its own runs and pinned curves, shown again without a new run. Offscreen,
// with real ngspice runs.
#include "AppTestSupport.h"
#include "CurveChart.h"
#include "CurveDock.h"
#include "DocManager.h"
#include "GuiScript.h"
#include "MainFrame.h"
#include "MovApp.h"
#include "MovDoc.h"
#include "MovView.h"
#include "SurgeTab.h"

#include <QApplication>
#include <QLineEdit>
#include <QLineSeries>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QSet>
#include <QTest>

namespace {
const QString kData = QStringLiteral(MOV_TEST_DATA);
QString Shown(const CCurveDock& dock) { return dock.Part() ? QString::fromStdString(dock.Part()->m_strName) : QString(); }
}  // namespace

class LibraryWindowsTest : public QObject, AppTestBase {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(PrepareTestCase()); }
    void init() { PrepareTest(); }
    void cleanup() { CloseApp(); }

    // A library window's list is its only field; Tab leaves it for the V/I Curve window, whose
    // tabs and fields the keyboard reaches from there, and comes back to it. With a second
    // window on the library, the way back leads to the active window, whichever it is, and
    // leaves it active.
    void tabLeadsFromTheListToTheCurveWindowAndBack()
    {
        const QString file = m_tmp.filePath(QStringLiteral("A.LIB"));
        QFile::remove(file);
        QVERIFY(QFile::copy(kData + QStringLiteral("/three.lib"), file));
        m_app = std::make_unique<CMovApp>();
        m_app->InitInstance({file});
        m_app->m_bShowAboutAtStart = false;
        CMainFrame& frame = *m_app->MainFrame();
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        CCurveDock& dock = *frame.CurveDock();
        QVERIFY(dock.isVisible());
        auto* tabs = dock.findChild<QTabWidget*>();
        QVERIFY(tabs);
        auto* table = dock.findChild<QTableWidget*>(QStringLiteral("readout"));
        QVERIFY(table);
        QMdiArea& area = *frame.MdiArea();
        frame.DocManager().OnWindowNew(frame.ActiveDocument());
        const QList<QMdiSubWindow*> windows = area.subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(windows.size(), 2);

        bool firstRound = true;
        for (QMdiSubWindow* active : windows) {
            area.setActiveSubWindow(active);
            QWidget* list = frame.ActiveView();
            QCOMPARE(list, active->widget());
            list->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), list);

            PressKey(Qt::Key_Tab);
            QWidget* reached = QApplication::focusWidget();
            QVERIFY2(reached && dock.isAncestorOf(reached), reached ? reached->metaObject()->className() : "no focus");
            QCOMPARE(reached, static_cast<QWidget*>(tabs->tabBar()));
            // On the tab bar the arrow keys turn to the Surge tab. Tab then goes through its
            // fields, the table and the buttons and comes back to the list; Shift+Tab the same
            // way round. Nothing on the way keeps it (the table's cells do not).
            if (firstRound) {
                PressKey(Qt::Key_Right);
                QCOMPARE(tabs->currentWidget(), static_cast<QWidget*>(dock.SurgeTab()));
                firstRound = false;
            }
            for (const bool forward : {true, false}) {
                QSet<QWidget*> visited;
                for (int i = 0; i < 40 && QApplication::focusWidget() != list; ++i) {
                    forward ? PressKey(Qt::Key_Tab) : PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
                    visited.insert(QApplication::focusWidget());
                    QVERIFY2(area.activeSubWindow() == active, forward ? "Tab switched windows" : "Shift+Tab switched windows");
                }
                QCOMPARE(QApplication::focusWidget(), list);
                QVERIFY(visited.contains(dock.LevelField()));
                QVERIFY(visited.contains(table));
                QVERIFY(visited.contains(dock.SurgeButton()));
                forward ? PressKey(Qt::Key_Backtab, Qt::ShiftModifier) : PressKey(Qt::Key_Tab);
                QVERIFY(QApplication::focusWidget() != list);
            }
        }
    }

    void eachLibraryWindowKeepsItsResults()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ngspice")).isEmpty())
            QSKIP("ngspice is not installed");
        QStringList files;
        for (const char* name : {"A.LIB", "B.LIB"}) {
            QFile::remove(m_tmp.filePath(name));
            QVERIFY(QFile::copy(kData + QStringLiteral("/three.lib"), m_tmp.filePath(name)));
            files << m_tmp.filePath(name);
        }
        m_app = std::make_unique<CMovApp>();
        m_app->InitInstance({files[0]});
        m_app->m_bShowAboutAtStart = false;
        CMainFrame& frame = *m_app->MainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.DocManager().OpenDocumentFile(files[1]);
        QMdiArea& area = *frame.MdiArea();
        const QList<QMdiSubWindow*> windows = area.subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(windows.size(), 2);
        CCurveDock& dock = *frame.CurveDock();
        area.setActiveSubWindow(windows[0]);
        CMovDoc* first = frame.ActiveDocument();
        QVERIFY(first);
        // B shows its second part, A another: the dock follows the active window's part.
        area.setActiveSubWindow(windows[1]);
        CMovDoc* second = frame.ActiveDocument();
        QVERIFY(second && second != first);
        QVERIFY(second->SelectPart(second->GetPartList()[1]->m_strName));
        const QString secondPart = QString::fromStdString(second->GetPartList()[1]->m_strName);
        const QString firstPart = QString::fromStdString(first->GetCurrentPart()->m_strName);
        QVERIFY(firstPart != secondPart);
        QTRY_COMPARE(Shown(dock), secondPart);

        const auto surge = [&](const QString& level) {
            dock.LevelField()->setText(level);
            QSignalSpy finished(&dock, &CCurveDock::runFinished);
            dock.SurgeButton()->click();
            return finished.wait(120000) && dock.BenchResult().has_value();
        };
        // B: a surge at 50 A.
        QVERIFY2(surge(QStringLiteral("50")), qPrintable(dock.Message()));
        const double secondClamp = dock.SurgeResult()->peakVoltage;
        // A: a surge at 200 A, and its V/I curve pinned.
        area.setActiveSubWindow(windows[0]);
        QTRY_COMPARE(Shown(dock), firstPart);
        QVERIFY(!dock.BenchResult());
        QCOMPARE(dock.CurveChart()->PinnedCount(), 0);
        QVERIFY2(surge(QStringLiteral("200")), qPrintable(dock.Message()));
        const double firstClamp = dock.SurgeResult()->peakVoltage;
        QVERIFY(firstClamp != secondClamp);
        // Its surge pinned on the Surge tab, its curve on the V/I tab.
        QCOMPARE(dock.Tabs()->currentWidget(), dock.SurgeTab());
        QVERIFY(dock.PinCurve());
        dock.Tabs()->setCurrentWidget(dock.CurveTab());
        QVERIFY(dock.PinCurve());

        // Back and forth: each window's own run and pins, and no run starts.
        QSignalSpy runs(&dock, &CCurveDock::runFinished);
        for (int round = 0; round < 2; ++round) {
            area.setActiveSubWindow(windows[1]);
            QTRY_COMPARE(Shown(dock), secondPart);
            QVERIFY(dock.BenchResult());
            QCOMPARE(dock.SurgeResult()->peakVoltage, secondClamp);
            QCOMPARE(dock.CurveChart()->PinnedCount(), 0);
            QVERIFY(dock.SurgeTab()->Pinned().empty());
            QVERIFY(dock.SurgeChart()->VoltageSeries()->count() > 100);
            QVERIFY(dock.ReadoutValue(QStringLiteral("Peak clamping voltage")).startsWith(FormatSi(secondClamp, "V", 4)));

            area.setActiveSubWindow(windows[0]);
            QTRY_COMPARE(Shown(dock), firstPart);
            QVERIFY(dock.BenchResult());
            QCOMPARE(dock.SurgeResult()->peakVoltage, firstClamp);
            QCOMPARE(dock.CurveChart()->PinnedCount(), 1);
            QCOMPARE(dock.SurgeTab()->Pinned().size(), std::size_t(1));
            QVERIFY(dock.ReadoutValue(QStringLiteral("Peak clamping voltage")).startsWith(FormatSi(firstClamp, "V", 4)));
        }
        QCOMPARE(runs.size(), 0);
        QVERIFY(!dock.IsSurging() && !dock.IsSimulating());

        // Another part of the same window: its run belongs to the part it was made for.
        const std::string other = first->GetPartList()[0]->m_strName == firstPart.toStdString()
                                      ? first->GetPartList()[1]->m_strName : first->GetPartList()[0]->m_strName;
        QVERIFY(first->SelectPart(other));
        QTRY_COMPARE(Shown(dock), QString::fromStdString(other));
        QVERIFY(!dock.BenchResult());
        QCOMPARE(dock.CurveChart()->PinnedCount(), 1);

        // A closed window's results go with it; the other keeps its own.
        windows[0]->close();
        QTRY_COMPARE(Shown(dock), secondPart);
        QVERIFY(dock.BenchResult());
        QCOMPARE(dock.SurgeResult()->peakVoltage, secondClamp);
    }
};

QTEST_MAIN(LibraryWindowsTest)
#include "LibraryWindowsTest.moc"
