// Part > Ratings...: the dialog fills from the part, takes what the user types only on OK,
// keeps itself open on a value it cannot take, and an empty field states nothing.

#include "MovObj.h"
#include "Ratings.h"
#include "RatingsDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

class RatingsDlgTest : public QObject {
    Q_OBJECT
private slots:
    void FillsFromThePart()
    {
        CMovObj part;
        part.m_dImax = 4500;
        part.m_dWmax = 110;
        part.m_dWmaxPulse = ratings::kPulse10_1000;
        CRatingsDlg dialog(part);
        QCOMPARE(dialog.Field("imax")->text(), QStringLiteral("4.50E+003"));
        QCOMPARE(dialog.Field("vrms")->text(), QString());
        QCOMPARE(dialog.PulseChoice()->currentData().toDouble(), ratings::kPulse10_1000);
    }

    void TakesTypedValuesOnOk()
    {
        CMovObj part;
        CRatingsDlg dialog(part);
        dialog.show();
        dialog.Field("vrms")->setText(QStringLiteral("275"));
        dialog.Field("imax")->setText(QStringLiteral(" 4.5e3 "));
        dialog.Field("wmax")->setText(QStringLiteral("110"));
        dialog.PulseChoice()->setCurrentIndex(dialog.PulseChoice()->findData(ratings::kPulse2ms));
        dialog.Field("tmax")->setText(QStringLiteral("125"));
        dialog.Field("count-exp")->setText(QStringLiteral("0.3"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const CMovObj& taken = dialog.Part();
        QCOMPARE(*taken.m_dVrms, 275.0);
        QCOMPARE(*taken.m_dImax, 4500.0);
        QCOMPARE(*taken.m_dWmaxPulse, ratings::kPulse2ms);
        QCOMPARE(*taken.m_dCountExp, 0.3);
        QVERIFY(!taken.m_dVdc);
        QVERIFY(!taken.m_dWidthExp);
        // The data-sheet values are all that changed.
        CMovObj expected = part;
        expected.m_dVrms = 275;
        expected.m_dImax = 4500;
        expected.m_dWmax = 110;
        expected.m_dWmaxPulse = ratings::kPulse2ms;
        expected.m_dTmax = 125;
        expected.m_dCountExp = 0.3;
        QVERIFY(taken == expected);
    }

    void StaysOpenOnWhatItCannotTake_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem");
        // Each field named as its label reads, not by movlib's column or option.
        QTest::newRow("word") << "vrms" << "abc" << "Max. AC voltage (rms): not a number: \"abc\"";
        QTest::newRow("suffix") << "imax" << "4k5" << "Imax, 8/20 \u00b5s, 1 pulse: not a number: \"4k5\"";
        QTest::newRow("negative") << "pavg" << "-1" << "Average power: must be a positive number";
        QTest::newRow("energy without pulse") << "wmax" << "90"
                                              << "Energy, 1 pulse: choose beside it the pulse it is stated for";
        QTest::newRow("negative energy without pulse") << "wmax" << "-1" << "Energy, 1 pulse: must be a positive number";
        QTest::newRow("percent") << "derate" << "120" << "Current, energy, power left there: a percentage of at most 100";
        QTest::newRow("cold category") << "tmax" << "70"
                                       << "Upper category temperature: the upper category temperature must be 85 deg C or more";
    }
    void StaysOpenOnWhatItCannotTake()
    {
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QString, problem);
        CMovObj part;
        CRatingsDlg dialog(part);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.Field(column.toLatin1().constData())->setText(text);
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.Problem(), problem);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("problem"))->text(), problem);
        QVERIFY(!ratings::HasRatings(dialog.Part()));
        dialog.reject();
    }

    void AnEmptiedFieldStatesNothing()
    {
        CMovObj part;
        part.m_dVdc = 350;
        CRatingsDlg dialog(part);
        dialog.show();
        dialog.Field("vdc")->clear();
        dialog.accept();
        QVERIFY(!dialog.Part().m_dVdc);
        QVERIFY(!ratings::HasRatings(dialog.Part()));
    }
};

QTEST_MAIN(RatingsDlgTest)
#include "RatingsDlgTest.moc"
