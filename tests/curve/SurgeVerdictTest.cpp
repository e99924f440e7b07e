// The Surge tab's verdict: a part with ratings is judged after each surge, new pulses or a
// new ambient judge the same run again, new ratings keep the run, and a part without
// ratings shows none of it. Runs ngspice.

#include "CurveDock.h"
#include "Ratings.h"
#include "SurgeTab.h"
#include "SurgeTabSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

// Invented ratings: Imax 4500 A, Wmax 110 J at 2 ms, a = 0.85, b = 0.3.
CMovObj Rated()
{
    CMovObj p;
    p.m_strName = "ZX275-TEST";
    p.m_dV1 = 430;
    p.m_dI2 = 50;
    p.m_dV2 = 710;
    p.m_dInom = 3000;
    p.m_dImax = 4500;
    p.m_dWmax = 110;
    p.m_dWmaxPulse = ratings::kPulse2ms;
    p.m_dTmax = 125;
    p.m_dWidthExp = 0.85;
    p.m_dCountExp = 0.3;
    return p;
}

const VerdictReason* Reason(const SurgeVerdict& v, const char* rating)
{
    for (const VerdictReason& r : v.reasons)
        if (r.rating == rating)
            return &r;
    return nullptr;
}

}  // namespace

class SurgeVerdictTest : public QObject {
    Q_OBJECT
private slots:
    void judgesEachSurgeByTheRatings()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ngspice")).isEmpty())
            QSKIP("ngspice is not installed");
        CMovObj part = Rated();
        CCurveDock dock;
        // Tall enough for the choices and the verdict in full beside the plot.
        CSurgeTab& tab = OpenSurge(dock, part, SurgeWave::Current8_20);
        QVERIFY(tab.CountField()->isVisibleTo(&dock));
        tab.LevelField()->setText(QStringLiteral("3000"));
        tab.CountField()->setValue(100);
        QSignalSpy finished(&dock, &CCurveDock::runFinished);
        dock.SurgeButton()->click();
        QVERIFY(finished.wait(60000));
        QCOMPARE(tab.Verdicts().size(), std::size_t(1));
        // 100 pulses of 20 us: 4500 x 100^-0.3 = 1130.3 A.
        const VerdictReason* current = Reason(tab.Verdicts()[0], "Imax");
        QVERIFY(current);
        QVERIFY(std::abs(current->limit - 1130.3) < 0.5);
        QVERIFY(!tab.Verdicts()[0].pass);
        QVERIFY(tab.VerdictLabel()->isVisibleTo(&dock));
        QVERIFY2(tab.VerdictLabel()->text().contains(QStringLiteral("Verdict: FAIL")), qPrintable(tab.VerdictLabel()->text()));
        QVERIFY(tab.VerdictLabel()->text().contains(QStringLiteral("peak current 3000 A exceeds the 1130 A rating")));
        // With the choices folded, its first line; the reasons stay in the tooltip and the table.
        QVERIFY(!tab.ChoicesFold()->IsFolded());
        tab.ChoicesFold()->SetFolded(true);
        QVERIFY2(tab.VerdictLabel()->text().contains(QStringLiteral("Verdict: FAIL")), qPrintable(tab.VerdictLabel()->text()));
        QVERIFY(!tab.VerdictLabel()->text().contains(QStringLiteral("exceeds")));
        QVERIFY(tab.VerdictLabel()->toolTip().contains(QStringLiteral("peak current 3000 A exceeds the 1130 A rating")));
        tab.ChoicesFold()->SetFolded(false);
        QVERIFY(tab.VerdictLabel()->text().contains(QStringLiteral("peak current 3000 A exceeds the 1130 A rating")));
        // In a short dock the next run folds them, and they stay folded: the short verdict
        // does not open them again, nor the open ones fold them once more. The focus in a
        // field folded away goes on to Choices, not out of the tab.
        dock.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dock));
        const auto focusIn = [&](QWidget* widget) {
            widget->setFocus();
            return QTest::qWaitFor([widget] { return widget->hasFocus(); });
        };
        QVERIFY(focusIn(tab.LevelField()));
        dock.resize(460, 480);
        finished.clear();
        dock.SurgeButton()->click();
        QVERIFY(finished.wait(60000));
        QTest::qWait(100);
        QVERIFY(tab.ChoicesFold()->IsFolded());
        QVERIFY(tab.ChoicesFold()->OpenButton()->hasFocus());
        QSignalSpy flips(tab.ChoicesFold(), &CFoldingChoices::foldedChanged);
        QTest::qWait(400);
        QCOMPARE(flips.count(), 0);
        // So it does when the dock's height folds and opens them, and when the buttons are
        // clicked (a click leaves the focus where it was).
        dock.resize(460, 760);
        QTRY_VERIFY(!tab.ChoicesFold()->IsFolded());
        QVERIFY(tab.ChoicesFold()->FoldButton()->hasFocus());
        QVERIFY(focusIn(tab.LevelField()));
        dock.resize(460, 480);
        QTRY_VERIFY(tab.ChoicesFold()->IsFolded());
        QVERIFY(tab.ChoicesFold()->OpenButton()->hasFocus());
        QTest::mouseClick(tab.ChoicesFold()->OpenButton(), Qt::LeftButton);
        QVERIFY(!tab.ChoicesFold()->IsFolded());
        QVERIFY(focusIn(tab.LevelField()));
        QTest::mouseClick(tab.ChoicesFold()->FoldButton(), Qt::LeftButton);
        QVERIFY(tab.ChoicesFold()->IsFolded());
        QVERIFY(tab.ChoicesFold()->OpenButton()->hasFocus());
        QVERIFY(dock.ReadoutValue(QStringLiteral("Verdict")).startsWith(QStringLiteral("FAIL: ")));

        // One pulse, judged again without a run: Imax itself.
        tab.CountField()->setValue(1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(Reason(tab.Verdicts()[0], "Imax")->limit, 4500.0);
        QVERIFY(Reason(tab.Verdicts()[0], "Imax")->pass);
        // 105 deg C halves the current, energy and power ratings: 2250 A.
        tab.AmbientField()->setValue(105);
        QCOMPARE(Reason(tab.Verdicts()[0], "Imax")->limit, 2250.0);

        // New ratings of the same part keep the run and judge it anew.
        part.m_dImax = 9000;
        dock.ShowPart(part, &part);
        QVERIFY(tab.BenchResult());
        QCOMPARE(Reason(tab.Verdicts()[0], "Imax")->limit, 4500.0);

        // A part without ratings: no verdict and no choices for one.
        const CMovObj plain;
        dock.ShowPart(plain, &plain);
        QVERIFY(tab.Verdicts().empty());
        QVERIFY(!tab.VerdictLabel()->isVisibleTo(&dock));
        QVERIFY(!tab.CountField()->isVisibleTo(&dock));
        QVERIFY(dock.ReadoutValue(QStringLiteral("Verdict")).isEmpty());
    }
};

QTEST_MAIN(SurgeVerdictTest)
#include "SurgeVerdictTest.moc"
