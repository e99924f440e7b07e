// The Surge tab with the engineer's own circuit, on Qt's offscreen platform with real
// ngspice runs: the file and probes in, the let-through and energies out, the probe on the
// plot; a fragment the bench refuses is named with its line and runs nothing.

#include "CurveChart.h"
#include "CurveDock.h"
#include "SurgeTab.h"
#include "SurgeTabSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

CMovObj Varistor()
{
    CMovObj p;
    p.m_strName = "DEMO-CHAIN";
    p.m_dV1 = 430;
    p.m_dV2 = 710;
    p.m_dInom = 3000;
    return p;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return file.fileName();
}

}  // namespace

class SurgeCircuitTabTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ngspice")).isEmpty())
            QSKIP("ngspice is not installed");
        QVERIFY(m_tmp.isValid());
    }

    void chainShowsItsLetThroughAndEnergies()
    {
        const CMovObj part = Varistor();
        CCurveDock dock;
        CSurgeTab& tab = OpenSurge(dock, part, SurgeWave::CombinationWave, QSize(460, 800));
        tab.LevelField()->setText(QStringLiteral("4000"));
        QVERIFY(!tab.ProbesField()->isEnabled());
        tab.CircuitField()->setText(WriteFile(m_tmp, QStringLiteral("chain.cir"),
                                              "* chain\nX1 in 0 DEMO-CHAIN\nL1 in prot 10u\nD1 0 prot TVS33\n"
                                              ".model TVS33 D(BV=33 IBV=1m RS=0.01)\n"));
        QVERIFY(tab.ProbesField()->isEnabled());
        tab.ProbesField()->setText(QStringLiteral("prot"));
        QVERIFY2(RunSurge(dock), qPrintable(dock.Message()));
        const SurgeCorner& c = *dock.SurgeResult();
        QCOMPARE(c.probes.size(), std::size_t(1));
        QCOMPARE(c.elements.size(), std::size_t(3));
        const double letThrough = c.probes[0].peak;
        QVERIFY2(letThrough > 33 && letThrough < 1.5 * 33, qPrintable(QString::number(letThrough)));
        // Under the plot, in the status line and in the readout.
        QVERIFY(tab.CircuitLabel()->isVisible());
        const QString shown = FormatSi(letThrough, QStringLiteral("V"), 4);
        QVERIFY2(tab.CircuitLabel()->text().contains(QStringLiteral("prot <b>%1</b>").arg(shown)),
                 qPrintable(tab.CircuitLabel()->text()));
        QVERIFY2(tab.CircuitLabel()->text().contains(QStringLiteral("D1 ")), qPrintable(tab.CircuitLabel()->text()));
        QVERIFY2(dock.Message().contains(QStringLiteral("Let-through: prot %1").arg(shown)), qPrintable(dock.Message()));
        ReadoutRows rows;
        tab.AddReadout(rows);
        const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.first == u"Energy by element"; });
        QVERIFY(row != rows.end());
        QVERIFY2(row->second.contains(QStringLiteral("(the part under test)")), qPrintable(row->second));
        // The probe drawn on the voltage axis, its peak the let-through.
        const QLineSeries* probe = nullptr;
        for (QAbstractSeries* s : dock.SurgeChart()->series())
            if (s->name() == u"v(prot)")
                probe = qobject_cast<QLineSeries*>(s);
        QVERIFY(probe);
        double peak = 0;
        for (const QPointF& p : probe->points())
            peak = std::max(peak, std::abs(p.y()) * dock.SurgeChart()->VoltageScale());
        QVERIFY2(std::abs(peak - letThrough) <= 1e-6 * letThrough, qPrintable(QString::number(peak)));

        // The choices the settings keep.
        CCurveDock other;
        other.SurgeTab()->SetChoices(tab.Choices());
        QCOMPARE(other.SurgeTab()->CircuitField()->text(), tab.CircuitField()->text());
        QCOMPARE(other.SurgeTab()->ProbesField()->text(), QStringLiteral("prot"));

        // Back to the part alone: nothing of the circuit is shown.
        tab.CircuitField()->clear();
        QVERIFY2(RunSurge(dock), qPrintable(dock.Message()));
        QVERIFY(dock.SurgeResult()->elements.empty());
        QVERIFY(!tab.CircuitLabel()->isVisible());
    }

    void refusedFragmentNamesItsLineAndRunsNothing()
    {
        const CMovObj part = Varistor();
        CCurveDock dock;
        CSurgeTab& tab = OpenSurge(dock, part, QSize(460, 800));
        const QString path = WriteFile(m_tmp, QStringLiteral("bad.cir"), "X1 in 0 DEMO-CHAIN\n.tran 1u 10u\n");
        tab.CircuitField()->setText(path);
        dock.SurgeButton()->click();
        QVERIFY2(dock.Message().contains(path + QStringLiteral(":2: .tran is not allowed in a circuit file")),
                 qPrintable(dock.Message()));
        QVERIFY(!dock.IsSurging());
        QVERIFY(!dock.BenchResult());
        tab.CircuitField()->setText(WriteFile(m_tmp, QStringLiteral("ok.cir"), "X1 in 0 DEMO-CHAIN\nR1 in a 1\n"));
        tab.ProbesField()->setText(QStringLiteral("a, nowhere"));
        dock.SurgeButton()->click();
        QVERIFY2(dock.Message().contains(QStringLiteral("--probe: no node 'nowhere'")), qPrintable(dock.Message()));
    }
};

QTEST_MAIN(SurgeCircuitTabTest)
#include "SurgeCircuitTabTest.moc"
