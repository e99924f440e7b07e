/*
 * Drives the Find Part dialog with key events and checks its layout, the name it returns and where
 * it opens. Apart from the layout test, the tests go through RunFind(), which queues the user's
 * steps, enters exec() and records what the dialog looked like before the first key. PartName() is
 * read after exec() has returned, while the dialog object still exists.
 */
#include "AppHooks.h"
#include "DialogTestKeys.h"
#include "DialogUnits.h"
#include "FindPartDlg.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <functional>

// Lets std::string be used as a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)

namespace {

struct Outcome {
    // Neither Accepted (1) nor Rejected (0), so a run that never happened cannot pass for either.
    int result = -1;
    QString fieldOnOpening;
    bool focusOnField = false;
    QPoint pos;
};

// One modal run, as the Find command makes it, with the user's keys.
Outcome RunFind(CFindPartDlg& dlg, const std::function<void()>& user)
{
    Outcome out;
    // The callback runs inside exec(), so capturing locals by reference works. The state is read
    // before user() because the keys change the text and may close the dialog.
    WhenModalRuns(&dlg, [&](QWidget*) {
        out.fieldOnOpening = dlg.NameField()->text();
        out.focusOnField = QApplication::focusWidget() == dlg.NameField();
        out.pos = dlg.pos();
        user();
    });
    out.result = dlg.exec();
    return out;
}

}  // namespace

class FindPartDlgTest : public QObject {
    Q_OBJECT

private slots:
    void looksAsTheTemplateSays()
    {
        CFindPartDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Find Part"));
        QCOMPARE(dlg.FindButton()->text(), QStringLiteral("Find"));
        QCOMPARE(dlg.CancelButton()->text(), QStringLiteral("Cancel"));
        QVERIFY(dlg.FindButton()->isDefault());
        const DialogBaseUnits base = BaseUnitsOf(DialogFont());
        QCOMPARE(dlg.size(), DluToPixels(QSize(186, 76), base));
        QCOMPARE(dlg.NameField()->geometry(), DluToPixels(QRect(20, 20, 145, 12), base));
        QVERIFY(ShowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.NameField()));
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.FindButton()));
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.CancelButton()));
    }

    void returnsTheTypedTextExactly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::string>("name");
        QTest::newRow("empty") << "" << std::string();
        QTest::newRow("trailing space kept") << "abc " << std::string("abc ");
        QTest::newRow("case kept") << "MixedCase" << std::string("MixedCase");
        QTest::newRow("leading spaces kept") << "  x" << std::string("  x");
        // U+00C5 becomes the single byte 0xC5, not its two UTF-8 bytes.
        QTest::newRow("latin-1") << QString::fromUtf8("\u00c5R1") << std::string("\xc5R1");
        // '?' would be all that is left of these, and could match a wrong part.
        QTest::newRow("outside latin-1 refused")
            << QString::fromUtf8("a\u20ac\u03a9b") << std::string("ab");
    }

    void returnsTheTypedTextExactly()
    {
        QFETCH(QString, typed);
        QFETCH(std::string, name);
        CFindPartDlg dlg;
        const Outcome out = RunFind(dlg, [&] {
            Type(typed);
            Key(Qt::Key_Return);
        });
        QCOMPARE(out.result, int(QDialog::Accepted));
        QVERIFY(out.focusOnField);
        QCOMPARE(dlg.PartName(), name);
    }

    void everyRunStartsEmpty()
    {
        // Each run builds a new dialog, so the second would show a name carried over outside the
        // object.
        for (int run = 0; run < 2; ++run) {
            CFindPartDlg dlg;
            const Outcome out = RunFind(dlg, [] {
                Type("PARTS_2");
                Key(Qt::Key_Return);
            });
            QCOMPARE(out.fieldOnOpening, QString());
            QCOMPARE(dlg.PartName(), std::string("PARTS_2"));
        }
    }

    void cancelEndsWithoutAName_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Esc") << 0;
        QTest::newRow("Cancel button") << 1;
        QTest::newRow("close box") << 2;
    }

    void cancelEndsWithoutAName()
    {
        QFETCH(int, how);
        CFindPartDlg dlg;
        const Outcome out = RunFind(dlg, [&] {
            Type("abc");
            switch (how) {
            case 0: Key(Qt::Key_Escape); break;
            case 1:
                // Two tabs lead from the field past Find to Cancel, the order checked in
                // looksAsTheTemplateSays(); Space then presses the focused button.
                Key(Qt::Key_Tab);
                Key(Qt::Key_Tab);
                Key(Qt::Key_Space);
                break;
            case 2: dlg.close(); break;
            }
        });
        QCOMPARE(out.result, int(QDialog::Rejected));
        // Without a name even though "abc" was typed before cancelling.
        QCOMPARE(dlg.PartName(), std::string());
    }

    void placedOnTheMainWindowsClientArea()
    {
        QMainWindow main;
        main.setGeometry(200, 150, 500, 300);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The main window is set only while the dialog is constructed, which is when it takes its
        // parent. It is reset before the first comparison, since a failing one returns at once and
        // would leave a pointer to the destroyed window.
        SetAppMainWindow(&main);
        CFindPartDlg dlg;
        SetAppMainWindow(nullptr);
        QCOMPARE(dlg.parentWidget(), static_cast<QWidget*>(&main));
        const Outcome out = RunFind(dlg, [] { Key(Qt::Key_Escape); });
        // The offset of 25 by 25 is in dialog units, so it is converted with the dialog font
        // before being added to the client area's origin.
        QCOMPARE(out.pos,
                 ClientAreaOrigin(&main) + DluToPixels(QPoint(25, 25), BaseUnitsOf(DialogFont())));
    }
};

QTEST_MAIN(FindPartDlgTest)
#include "FindPartDlgTest.moc"
