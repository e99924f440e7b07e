#include "AboutDlg.h"
#include "AppTestSupport.h"
#include "CommandLine.h"
#include "CurveDock.h"
#include "SpreadTab.h"
#include "SurgeTab.h"
#include "DisclaimerDlg.h"
#include "DocManager.h"
#include "GuiScript.h"
#include "HelpWindow.h"
#include "Library.h"
#include "MainFrame.h"
#include "Messages.h"
#include "MovApp.h"
#include "MovStyle.h"
#include "MovDataDlg.h"
#include "MovDoc.h"
#include "MovView.h"
#include "PrintSetupDlg.h"
#include "Printing.h"
#include "Resources.h"
#include "SingleInstance.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QToolButton>
#include <QPrinter>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The build has to define both macros as string literals, because QStringLiteral cannot take a
// run-time value. Tests that save over or delete a library work on copies in m_tmp, so the files
// in kData stay as they are.
const QString kData = QStringLiteral(MOV_TEST_DATA);
const QString kFixtures = QStringLiteral(MOV_FIXTURES);

void WriteAll(const QString& path, const QByteArray& bytes)
{
    // QVERIFY only returns from the function it stands in. A failed open therefore marks the test
    // as failed and leaves this helper, but the calling test goes on. On success the file is
    // closed by its destructor, so the bytes are there for other readers once the helper returns.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// "&File" with its items' texts, "-" for a separator; "(off)" marks a disabled item.
QStringList Describe(QMenu* menu)
{
    // The menu is never opened here. Emitting the signal by hand lets whatever is connected to it
    // bring the items up to date first, as on a real opening; the enabled states read below would
    // otherwise be those of an earlier moment.
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
    return items;
}

// Hidden actions would be listed too, so the comparisons with the short menu bar hold only if the
// document menus are taken off the bar and not merely hidden.
QStringList MenuTitles(QMainWindow& w)
{
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        titles << a->text();
    return titles;
}

// The match is exact, ampersand included, and the first hit wins. Describe dereferences its
// argument, so the title asked for has to be on the bar in the current state; "&Edit", for
// example, is there only while a library window is open.
QMenu* MenuNamed(QMainWindow& w, const QString& title)
{
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}
}

class MovAppTest : public QObject, AppTestBase {
    Q_OBJECT

    CMainFrame& Start(const QStringList& args, bool showAbout = false)
    {
        // The new application is constructed before the assignment destroys the old one. A test
        // that starts twice therefore calls m_app.reset() first, so that two applications never
        // exist side by side and the settings of the first are finished with.
        m_app = std::make_unique<CMovApp>();
        m_app->InitInstance(args);
        // Set after InitInstance, so the test's choice replaces whatever start-up left in the
        // flag. It still counts, because the About box waits for an idle moment of the event loop.
        m_app->m_bShowAboutAtStart = showAbout;
        return *m_app->MainFrame();
    }

    // Null when no library window is open, which is what the failed-start test checks. It needs a
    // live m_app, so it must not be called before Start or after a reset.
    CMovDoc* ActiveDoc() { return m_app->MainFrame()->ActiveDocument(); }

private slots:
    // If this fails, QTest skips all the test functions, so none of them runs without the common
    // preparation.
    void initTestCase() { QVERIFY(PrepareTestCase()); }
    void init()
    {
        // Runs before each test function and again before each data row.
        PrepareTest();
        // A test may leave behind a handler that refers to its own locals. Putting an empty one in
        // its place here keeps the next test from calling into a stack frame that is gone.
        SetSaveChangesHandler({});
    }
    // QTest calls this even when a check has returned early from the test, so an application left
    // running by a failed test is closed before the next one starts.
    void cleanup() { CloseApp(); }

    // What the user left comes back at the next start: the window's size and place, the
    // Surge tab's choices, their fold by hand and the library's current part; the title
    // marks unsaved changes.
    void theWindowComesBackAsItWasLeft()
    {
        const QString file = m_tmp.filePath(QStringLiteral("kept.lib"));
        QFile::remove(file);
        QFile::copy(kData + "/three.lib", file);
        {
            CMainFrame& frame = Start({file});
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            QCOMPARE(frame.windowTitle(), QStringLiteral("Mov - kept.lib"));
            ActiveDoc()->SetModifiedFlag(true);
            QCOMPARE(frame.windowTitle(), QStringLiteral("Mov - kept.lib*"));
            ActiveDoc()->SetModifiedFlag(false);
            QVERIFY(ActiveDoc()->SelectPart("MOV150-10"));
            frame.setGeometry(QRect(60, 50, 1000, 600));
            CCurveDock& dock = *frame.CurveDock();
            dock.WaveChoice()->setCurrentIndex(dock.WaveChoice()->findData(static_cast<int>(SurgeWave::RingWave)));
            dock.LevelField()->setText(QStringLiteral("2500"));
            dock.LineChoice()->setCurrentIndex(dock.LineChoice()->findData(QStringLiteral("120ac60")));
            dock.PhaseField()->setValue(270);
            dock.ImpedanceChoice()->setCurrentIndex(dock.ImpedanceChoice()->findData(40.0));
            dock.ToleranceChoice()->setCurrentIndex(dock.ToleranceChoice()->findData(20.0));
            dock.SurgeTab()->WindowFromField()->setText(QStringLiteral("10"));
            dock.SpreadTab()->SamplesField()->setValue(300);
            dock.SpreadTab()->SeedField()->setText(QStringLiteral("42"));
            dock.SpreadTab()->DistributionChoice()->setCurrentIndex(1);
            dock.SpreadTab()->ClampLimitField()->setText(QStringLiteral("600"));
            // Folded by hand on one tab only: each tab keeps its own.
            dock.SurgeTab()->ChoicesFold()->FoldButton()->click();
            QVERIFY(frame.close());
            m_app.reset();
        }
        CMainFrame& frame = Start({file});
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.geometry(), QRect(60, 50, 1000, 600));
        QCOMPARE(QString::fromStdString(ActiveDoc()->GetCurrentPart()->m_strName), QStringLiteral("MOV150-10"));
        const CCurveDock& dock = *frame.CurveDock();
        QCOMPARE(dock.WaveChoice()->currentData().toInt(), static_cast<int>(SurgeWave::RingWave));
        QCOMPARE(dock.LevelField()->text(), QStringLiteral("2500"));
        QCOMPARE(dock.LineChoice()->currentData().toString(), QStringLiteral("120ac60"));
        QCOMPARE(dock.PhaseField()->value(), 270.0);
        QCOMPARE(dock.ImpedanceChoice()->currentData().toDouble(), 40.0);
        QCOMPARE(dock.ToleranceChoice()->currentData().toDouble(), 20.0);
        QCOMPARE(dock.SurgeTab()->WindowFromField()->text(), QStringLiteral("10"));
        QCOMPARE(dock.SurgeTab()->WindowToField()->text(), QString());
        QCOMPARE(dock.SpreadTab()->SamplesField()->value(), 300);
        QCOMPARE(dock.SpreadTab()->SeedField()->text(), QStringLiteral("42"));
        QCOMPARE(dock.SpreadTab()->DistributionChoice()->currentText(), QStringLiteral("gauss"));
        QCOMPARE(dock.SpreadTab()->ClampLimitField()->text(), QStringLiteral("600"));
        QVERIFY(dock.SurgeTab()->ChoicesFold()->IsFolded());
        QVERIFY(!dock.SpreadTab()->ChoicesFold()->IsFolded());
    }

    // The start-up box closes by itself, so it takes no keys: Return and Escape leave it
    // open and reach nothing under it.
    void anAboutBoxThatClosesItselfTakesNoKeys()
    {
        GuiScript script;
        bool stillOpen = false;
        script.When([] { return ActiveModal<CAboutDlg>() != nullptr; },
                    [&] {
                        PressKey(Qt::Key_Return);
                        PressKey(Qt::Key_Escape);
                        stillOpen = ActiveModal<CAboutDlg>() != nullptr;
                    })
            .When([] { return !QApplication::activeModalWidget(); });
        Start({}, true);
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 10000);
        QVERIFY(stillOpen);
        QVERIFY(ActiveDoc() && ActiveDoc()->GetPartList().empty());
    }

    // A library opened after a start without files takes the place of the untouched Mov1;
    // a Mov1 with a change stays.
    void anOpenedLibraryReplacesTheUntouchedStartLibrary()
    {
        const QString file = m_tmp.filePath(QStringLiteral("opened.lib"));
        QFile::remove(file);
        QFile::copy(kData + "/three.lib", file);
        for (const bool touched : {false, true}) {
            CMainFrame& frame = Start({});
            QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("Mov1"));
            if (touched)
                ActiveDoc()->SetModifiedFlag(true);
            QVERIFY(frame.DocManager().OpenDocumentFile(file));
            QTRY_COMPARE(frame.DocManager().Documents().size(), std::size_t(touched ? 2 : 1));
            QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("opened.lib"));
            if (touched)
                ActiveDoc()->SetModifiedFlag(false), frame.DocManager().Documents()[0]->SetModifiedFlag(false);
            CloseApp();
        }
    }

    void startsWithAnEmptyLibraryAndTheAboutBoxClosesItself()
    {
        // The About box runs modally at the first idle moment; watch it from a script.
        GuiScript script;
        // The -1 below can't satisfy the check on the opening time, so a closing step that never
        // ran fails the test instead of passing by default.
        QElapsedTimer shown;
        qint64 openFor = -1;
        QString docTitle, mainTitle;
        // The titles are taken while the box is up, which shows that the first document and the
        // main window exist before the box appears. The second step then waits for the box to go
        // without anyone pressing a key.
        script.When([] { return ActiveModal<CAboutDlg>() != nullptr; },
                    [&] {
                        docTitle = m_app->MainFrame()->ActiveDocument()->GetTitle();
                        mainTitle = m_app->MainFrame()->windowTitle();
                    })
            .When([] { return QApplication::activeModalWidget() == nullptr; }, [&] { openFor = shown.elapsed(); });
        // Timed from before start-up: the script may notice the box late on a loaded
        // machine, but it cannot have closed before its 3 s (less the coarse timer's 5 %).
        shown.start();
        // The script is already waiting at this point. The box itself comes up later, when the
        // wait below lets the event loop run.
        Start({}, true);
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 15000);
        QCOMPARE(docTitle, QStringLiteral("Mov1"));
        QCOMPARE(mainTitle, QStringLiteral("Mov - Mov1"));
        // 3000 ms less 5 % is 2850 ms. The measured time also holds the start-up and up to a 20 ms
        // tick of the script, so it errs on the long side and only a box that closed too early
        // fails.
        QVERIFY2(openFor >= 2850, qPrintable(QString::number(openFor)));
        // Showing the box uses the flag up; the extra wait further down would reveal a second box.
        QVERIFY(!m_app->m_bShowAboutAtStart);
        CMovDoc* doc = ActiveDoc();
        QVERIFY(doc && doc->GetPartList().empty());
        QCOMPARE(m_app->MainFrame()->StatusText(), QStringLiteral("Ready"));
        // Once only.
        QTest::qWait(100);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void moreOpensTheDisclaimerWhichOutlivesTheStartupBox()
    {
        // Two dialogs overlap here: More opens the disclaimer while the About box is still running
        // its timer. The steps open the disclaimer, note its first line, wait for the About box to
        // vanish, check that the disclaimer is still there, and finally type into it and close it.
        GuiScript script;
        bool aboutGoneWhileDisclaimerUp = false;
        QString firstLine;
        // The click may not return until the disclaimer closes. The later steps still run, because
        // GuiScript starts each action from a timer of its own and keeps ticking in the nested
        // loop.
        script.When([] { return ActiveModal<CAboutDlg>() != nullptr; },
                    [] { ActiveModal<CAboutDlg>()->MoreButton()->click(); })
            .When([] { return qobject_cast<CDisclaimerDlg*>(QApplication::activeModalWidget()) != nullptr; },
                  [&] {
                      // The condition of this step does not use ActiveModal, which also wants the
                      // window to be active. Activating the dialog is this step's own job, so
                      // waiting for that first could wait for ever.
                      auto* d = qobject_cast<CDisclaimerDlg*>(QApplication::activeModalWidget());
                      firstLine = d->TextField()->document()->firstBlock().text();
                      d->activateWindow();
                  })
            .When([] {
                // Looks at all top-level windows, since the About box is no longer the active
                // modal widget once the disclaimer lies over it.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<CAboutDlg*>(w) && w->isVisible())
                        return false;
                return true;
            },
                  [&] {
                      // Looked up afresh, because the disclaimer may have gone together with the
                      // About box. A null then leaves the flag false, and the check after the
                      // script reports it instead of a crash here.
                      auto* d = qobject_cast<CDisclaimerDlg*>(QApplication::activeModalWidget());
                      aboutGoneWhileDisclaimerUp = d && d->isVisible();
                      if (d)
                          d->activateWindow();
                  })
            .When([] { return ActiveModal<CDisclaimerDlg>() != nullptr; },
                  [&] {
                      // Typing into it changes nothing.
                      auto* d = ActiveModal<CDisclaimerDlg>();
                      // TypeText sends its keys to the focus widget, so the text field has to hold
                      // the focus before the typing means anything.
                      d->TextField()->setFocus();
                      TypeText(QStringLiteral("xyz"));
                      if (d->TextField()->toPlainText().contains(QStringLiteral("xyz")))
                          firstLine += QStringLiteral("!typed");
                      // Closes the disclaimer, which lets the nested modal loop end and the test
                      // function go on.
                      PressKey(Qt::Key_Escape);
                  });
        Start({}, true);
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 15000);
        QVERIFY(aboutGoneWhileDisclaimerUp);
        QVERIFY2(firstLine.startsWith(QStringLiteral("Mov is distributed")), qPrintable(firstLine));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The library window is active again, its list taking the keys.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_app->MainFrame()));
        // The focus is checked apart from the active window: a window can be active while the
        // focus sits on some other child, and then the keys would miss the list.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_app->MainFrame()->ActiveView()));
        // While another window is active, activeSubWindow answers null but currentSubWindow still
        // names the last one. Their being equal shows that the MDI area has its activation back.
        QCOMPARE(m_app->MainFrame()->MdiArea()->activeSubWindow(), m_app->MainFrame()->MdiArea()->currentSubWindow());
    }

    void aboutFromTheMenuStaysOpen()
    {
        // Started without the start-up box, so the About box met by the script can only be the one
        // opened from the menu.
        CMainFrame& frame = Start({});
        GuiScript script;
        bool stillOpen = false;
        QElapsedTimer t;
        // An action starts from a zero timer after its step is taken, so the next condition could
        // be asked before t runs. The isValid test covers that gap. The 3600 ms lie 600 ms beyond
        // the 3 s after which the start-up box closes itself.
        script.When([] { return ActiveModal<CAboutDlg>() != nullptr; }, [&] { t.start(); })
            .When([&] { return t.isValid() && t.elapsed() > 3600; },
                  [&] {
                      stillOpen = ActiveModal<CAboutDlg>() != nullptr;
                      PressKey(Qt::Key_Return);  // the focus is on OK
                  });
        // The trigger may hold the test until the box closes, so the script has to be complete
        // before it.
        frame.Action(ID_APP_ABOUT)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 15000);
        // Read by the script before it pressed Return; afterwards the box is gone in either case
        // and nothing could be told apart.
        QVERIFY(stillOpen);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void startsWithALibraryPath_data()
    {
        // The row with a space would fail if the program split its arguments again or joined them
        // into one line.
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "plain.lib";
        QTest::newRow("with a space") << "with space.lib";
    }
    void startsWithALibraryPath()
    {
        QFETCH(QString, file);
        // A copy under the row's name, since the window title is expected to be the bare file name
        // without its folder.
        QFile::copy(kData + "/three.lib", m_tmp.filePath(file));
        // One argument is one path, spaces and all.
        CMainFrame& frame = Start({m_tmp.filePath(file)});
        QVERIFY(ActiveDoc());
        QCOMPARE(ActiveDoc()->GetTitle(), file);
        // three.lib holds three parts, so a count of 3 shows that the content was read and not
        // just the title set.
        QCOMPARE(ActiveDoc()->GetPartList().size(), std::size_t(3));
        QCOMPARE(frame.windowTitle(), "Mov - " + file);
        QVERIFY(m_messages.isEmpty());
    }

    void startsWithSeveralLibrariesInOrder()
    {
        QFile::copy(kData + "/three.lib", m_tmp.filePath("A.LIB"));
        QFile::copy(kData + "/three.lib", m_tmp.filePath("B.LIB"));
        // The missing file stands in the middle on purpose: B.LIB has to open although the path
        // before it failed.
        CMainFrame& frame = Start({m_tmp.filePath("A.LIB"), m_tmp.filePath("missing.LIB"), m_tmp.filePath("B.LIB")});
        QStringList titles;
        // Creation order is asked for because the stacking and activation orders change as windows
        // come to the front, and this test is about the order of opening.
        for (QMdiSubWindow* sub : frame.MdiArea()->subWindowList(QMdiArea::CreationOrder))
            titles << sub->windowTitle();
        QCOMPARE(titles, (QStringList{"A.LIB", "B.LIB"}));
        QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("B.LIB"));
        // Cascaded over the area, each a good share of it.
        const QSize area = frame.MdiArea()->viewport()->size();
        const auto subs = frame.MdiArea()->subWindowList(QMdiArea::CreationOrder);
        QVERIFY(subs[1]->pos().y() > subs[0]->pos().y());
        // Half the area in each direction is the lower bound; in an area of 700 x 500 a window of
        // 350 x 250 would just pass.
        for (QMdiSubWindow* sub : subs)
            QVERIFY2(sub->width() >= area.width() / 2 && sub->height() >= area.height() / 2,
                     qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(sub->width()).arg(sub->height())
                                    .arg(area.width()).arg(area.height())));
        // One message for the one missing file, and none for the two that opened.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains("missing.LIB"), qPrintable(m_messages[0]));
    }

    void commandLines_data()
    {
        // Each row names the flags that must be set, and the test compares all four every time. A
        // flag that turns up uninvited fails the row as well.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("flags");  // h help, v version, n new instance, e error
        QTest::newRow("none") << QStringList{} << QStringList{} << "";
        QTest::newRow("two files") << QStringList{"A.LIB", "B.LIB"} << QStringList{"A.LIB", "B.LIB"} << "";
        QTest::newRow("a name with spaces") << QStringList{"/a b/c d.lib"} << QStringList{"/a b/c d.lib"} << "";
        // The shell has removed its own quotes before a program sees its arguments, so quotes
        // still present belong to the file name.
        QTest::newRow("quotes are part of the name") << QStringList{"\"x\""} << QStringList{"\"x\""} << "";
        QTest::newRow("new instance") << QStringList{"--new-instance", "A.LIB"} << QStringList{"A.LIB"} << "n";
        QTest::newRow("help") << QStringList{"--help"} << QStringList{} << "h";
        QTest::newRow("version") << QStringList{"--version"} << QStringList{} << "v";
        // An unknown option sets the error but does not swallow the file after it.
        QTest::newRow("unknown option") << QStringList{"--bogus", "A.LIB"} << QStringList{"A.LIB"} << "e";
        // After a bare -- everything is a file name, even text that reads like an option, and the
        // -- itself is not listed.
        QTest::newRow("after --") << QStringList{"--", "--help", "-x.lib"} << QStringList{"--help", "-x.lib"} << "";
    }
    void commandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, files);
        QFETCH(QString, flags);
        const CommandLine line = CommandLine::Parse(args);
        QCOMPARE(line.files, files);
        QCOMPARE(line.help, flags.contains('h'));
        QCOMPARE(line.version, flags.contains('v'));
        QCOMPARE(line.newInstance, flags.contains('n'));
        // Only the presence of an error counts here, so its wording can change without touching
        // the table.
        QCOMPARE(!line.error.isEmpty(), flags.contains('e'));
    }

    void handOverMessages_data()
    {
        // Most of the good and bad messages come from Encode itself, which ties the two directions
        // together: a change to the format has to be made in both for the rows to pass.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("paths");
        // The second path contains a line break. A newline is legal in a file name, so it must not
        // act as a separator between paths.
        QTest::newRow("two paths") << CSingleInstance::Encode({"/a b/A.LIB", "/x\ny.lib"}) << true
                                   << QStringList{"/a b/A.LIB", "/x\ny.lib"};
        QTest::newRow("none: come to the front") << CSingleInstance::Encode({}) << true << QStringList{};
        QTest::newRow("not ours") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false << QStringList{};
        // A relative path would be looked up in the working directory of the receiving process,
        // which need not be that of the sender, so Decode turns it down.
        QTest::newRow("relative path") << CSingleInstance::Encode({"A.LIB"}) << false << QStringList{};
        // chopped(1) takes the last byte off an otherwise good message, as if the transfer had
        // stopped just short of its end.
        QTest::newRow("no end marker") << CSingleInstance::Encode({"/a"}).chopped(1) << false << QStringList{};
        QTest::newRow("trailing bytes") << CSingleInstance::Encode({"/a"}) + "x" << false << QStringList{};
        // Written out by hand because the path has to hold bytes that are not valid UTF-8. The
        // header and the two closing zero bytes are in place, so the path alone is at fault.
        QTest::newRow("not UTF-8") << QByteArray("MOV-OPEN-1\n/\xff\xfe") + QByteArray(2, '\0') << false
                                   << QStringList{};
    }
    void handOverMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, ok);
        QFETCH(QStringList, paths);
        // Starts as the opposite of the expected result, so a Decode that forgot to set the flag
        // would fail. For a bad message the returned list has to be empty too.
        bool decoded = !ok;
        QCOMPARE(CSingleInstance::Decode(message, &decoded), paths);
        QCOMPARE(decoded, ok);
    }

    void theRunningCopyTakesOnlyListsOfPathsFromItsOwnFolder()
    {
        // Works with real folders, permissions and sockets but with no application: first the
        // choice of the socket's folder, then taking over a dead socket, then what a listening
        // copy accepts.
        QTemporaryDir runtime;
        // Access for the owner alone is a condition for SocketPath to use the folder, so it is set
        // here and not left to the defaults.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        // Kept for the socket steps further down. By then the variable is unset and SocketPath
        // would answer differently.
        const QString path = CSingleInstance::SocketPath();
        QVERIFY2(path.startsWith(runtime.path() + "/mov-"), qPrintable(path));
        // A folder others may write to is never used.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                                  QFileDevice::ExeOther);
        QCOMPARE(CSingleInstance::SocketPath(), QString());
        // With the variable gone SocketPath has to take its fallback, which the next block
        // examines.
        qunsetenv("XDG_RUNTIME_DIR");
        {
            // Without a runtime folder: one of the user's own in /tmp, refused once it is not.
            QTemporaryDir tmp;
            // Moves the fallback from /tmp into a temporary folder, so the test doesn't touch a
            // folder that a running copy of the user may be using.
            CSingleInstance::SetFallbackBase(tmp.path());
            const QString own = tmp.path() + QStringLiteral("/mov-%1").arg(::getuid());
            QVERIFY2(CSingleInstance::SocketPath().startsWith(own + "/mov-"), qPrintable(CSingleInstance::SocketPath()));
            // Qt's permission flags use one hex digit each for owner, user, group and other. The
            // mask 0x0777 leaves the owner digit out, and 0x0700 then means full access for the
            // user and none for group or others.
            QCOMPARE(QFileInfo(own).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
            QFile::setPermissions(own, QFileDevice::Permissions(0x7777));
            QCOMPARE(CSingleInstance::SocketPath(), QString());
            // Back to a private folder before it is removed, so that its name is free for the link
            // made next.
            QFile::setPermissions(own, QFileDevice::Permissions(0x7700));
            QDir().rmdir(own);
            // The link leads to a folder that belongs to the same user, so the target gives no
            // reason to refuse it. That the name is a symbolic link has to be enough.
            QVERIFY(QFile::link(tmp.path(), own));
            QCOMPARE(CSingleInstance::SocketPath(), QString());
            // The base is static and outlives this test, so the usual value has to be put back by
            // hand.
            CSingleInstance::SetFallbackBase(QStringLiteral("/tmp"));
        }

        // A socket left by a copy that died: bound, never listened on, never removed.
        {
            // Uses the system calls directly, because QLocalServer removes its socket file when it
            // closes and so can't leave a dead one behind.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray native = QFile::encodeName(path);
            // The extra byte copies the terminating zero. sun_path is a small fixed array, so the
            // folder name has to be short enough for path and zero to fit.
            std::memcpy(addr.sun_path, native.constData(), static_cast<std::size_t>(native.size()) + 1);
            // bind creates the file, and close does not delete it. What remains is a name on disk
            // that refuses connections.
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        }
        QVERIFY(QFileInfo(path).exists());
        // The file exists but nobody listens, so handing over has to report failure; the starting
        // copy can then carry on by itself.
        QVERIFY(!CSingleInstance::HandOver(path, {}, 500));
        CSingleInstance server;
        // A plain Listen gives way to an existing socket file, dead or not. Replacing it takes the
        // separate call below, which comes after the failed HandOver has shown that nobody
        // answers.
        QVERIFY(!server.Listen(path));
        QVERIFY(server.ListenInPlaceOfStale(path));
        // A copy starting at the same moment cannot take the socket from a live one.
        CSingleInstance rival;
        QVERIFY(!rival.Listen(path));
        // Records each request the server lets through, so a refused message can be told by the
        // count staying at 0.
        QSignalSpy requests(&server, &CSingleInstance::filesRequested);
        // Sends the bytes over a connection of their own and waits until the server hangs up,
        // answers or emits the signal. The 50 ms afterwards give a wrongly accepted message time
        // to reach the spy before the count is read.
        auto send = [&](const QByteArray& bytes) {
            QLocalSocket client;
            client.connectToServer(path);
            QVERIFY(client.waitForConnected(2000));
            client.write(bytes);
            client.flush();
            QTRY_VERIFY(client.state() == QLocalSocket::UnconnectedState || requests.count() > 0 ||
                        client.bytesAvailable() > 0);
            QTest::qWait(50);
        };
        send("rm -rf /\n");
        send(CSingleInstance::Encode({"relative.lib"}));
        // Checked before the good message goes out, so that a request from one of the two bad ones
        // can't be mistaken for it.
        QCOMPARE(requests.count(), 0);
        send(CSingleInstance::Encode({"/tmp/A.LIB", "/tmp/B C.LIB"}));
        // Both paths arrive in a single signal, which keeps them together and in order.
        QTRY_COMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toStringList(), (QStringList{"/tmp/A.LIB", "/tmp/B C.LIB"}));
    }

    void filesFromAnotherStartOpenInOrderAtTheFront()
    {
        QFile::copy(kData + "/three.lib", m_tmp.filePath("C.LIB"));
        QFile::copy(kData + "/three.lib", m_tmp.filePath("D.LIB"));
        CMainFrame& frame = Start({});
        // Minimised first, so the check below shows that the hand-over brings the window back and
        // doesn't only open files.
        frame.showMinimized();
        m_app->OpenFilesFromAnotherStart({m_tmp.filePath("C.LIB"), m_tmp.filePath("D.LIB")});
        QVERIFY(!frame.isMinimized());
        QStringList titles;
        for (QMdiSubWindow* sub : frame.MdiArea()->subWindowList(QMdiArea::CreationOrder))
            titles << sub->windowTitle();
        // The untitled library from start-up stays, and the new ones follow in the order given,
        // with the last one active.
        QCOMPARE(titles, (QStringList{"Mov1", "C.LIB", "D.LIB"}));
        QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("D.LIB"));
    }

    // What another start hands over may be anything: a FIFO or a device is refused at once,
    // a file too large to load is refused, a library a save tore is restored when the user
    // says so; the windows already open stay.
    void handedOverPathsNeverBlockOrAbort()
    {
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString socket = runtime.filePath(QStringLiteral("mov.socket"));
        CMainFrame& frame = Start({});
        CSingleInstance server;
        QVERIFY(server.Listen(socket));
        connect(&server, &CSingleInstance::filesRequested, m_app.get(), &CMovApp::OpenFilesFromAnotherStart);
        const QString fifo = m_tmp.filePath(QStringLiteral("F.LIB"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString huge = m_tmp.filePath(QStringLiteral("H.LIB"));
        {
            QFile file(huge);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(CMovDoc::kMaxOpenBytes) + 1));
        }
        const QString torn = m_tmp.filePath(QStringLiteral("T.LIB"));
        QFile::copy(kData + "/three.lib", m_tmp.filePath(QStringLiteral(".T.LIB.mov~0000000000000000")));
        WriteAll(torn, QByteArray("**********\r\n* MOV Library version 1.0\r\n****\0\0\0", 40));
        QStringList questions;
        SetYesNoHandler([&questions](const QString& text) {
            questions << text;
            return true;
        });

        QLocalSocket client;
        client.connectToServer(socket);
        QVERIFY(client.waitForConnected(2000));
        client.write(CSingleInstance::Encode({fifo, QStringLiteral("/dev/zero"), huge, torn}));
        client.flush();
        QTRY_VERIFY_WITH_TIMEOUT(m_messages.size() == 3 && questions.size() == 1, 10000);
        QVERIFY2(m_messages[0].contains("F.LIB") && m_messages[0].contains("Not a regular file"), qPrintable(m_messages[0]));
        QVERIFY2(m_messages[1].contains("Not a regular file"), qPrintable(m_messages[1]));
        QVERIFY2(m_messages[2].contains("Too large to open"), qPrintable(m_messages[2]));
        QVERIFY2(questions[0].contains(".T.LIB.mov~0000000000000000"), qPrintable(questions[0]));
        const auto titles = [&] {
            QStringList shown;
            for (QMdiSubWindow* sub : frame.MdiArea()->subWindowList(QMdiArea::CreationOrder))
                shown << sub->windowTitle();
            return shown;
        };
        // The untouched Mov1 of the start gives way to the library opened, once the open is
        // over (the question above comes in the middle of it).
        QTRY_COMPARE(titles(), (QStringList{"T.LIB"}));
        QCOMPARE(ActiveDoc()->GetPartList().size(), std::size_t(3));
        QVERIFY(!QFileInfo::exists(m_tmp.filePath(QStringLiteral(".T.LIB.mov~0000000000000000"))));
    }

    void aFailedStartOpenLeavesNoLibraryWindow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");  // empty: the file does not exist
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.lib" << QByteArray() << "No such file";
        QTest::newRow("wrong header") << "wrong.lib" << QByteArray("* not a library\r\n") << "Unexpected file format.";
    }
    void aFailedStartOpenLeavesNoLibraryWindow()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = m_tmp.filePath(file);
        // Empty bytes mean that no file is written at all, so this table can't describe a file
        // that exists but is empty.
        if (!bytes.isEmpty())
            WriteAll(path, bytes);
        // The framework's real message box, answered like a user would.
        SetErrorMessageHandler({});
        // With the collecting handler switched off the real box appears, possibly while Start is
        // still running. The script therefore has to be in place before Start is called.
        GuiScript script;
        QString boxText;
        int aboutShown = 0;
        script.When([] { return ActiveModal<QMessageBox>() != nullptr; },
                    [&] {
                        boxText = ActiveModal<QMessageBox>()->text();
                        PressKey(Qt::Key_Return);
                    })
            .When([] { return ActiveModal<CAboutDlg>() != nullptr; },
                  [&] {
                      // Counted so that the test can tell that the About box still follows after a
                      // failed open, and does so once.
                      ++aboutShown;
                      PressKey(Qt::Key_Escape);
                  });
        CMainFrame& frame = Start({path}, true);
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 15000);
        QVERIFY2(boxText.contains(message), qPrintable(boxText));
        QCOMPARE(aboutShown, 1);
        // No document, no document menus and a bare window title: the failed file leaves no
        // half-made window, and no untitled library takes its place.
        QVERIFY(!ActiveDoc());
        QVERIFY(!frame.ShowsDocumentMenu());
        QCOMPARE(MenuTitles(frame), (QStringList{"&File", "&View", "&Help"}));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Mov"));
    }

    void menusAndTheirStatesInBothStates()
    {
        CMainFrame& frame = Start({});
        QVERIFY(frame.ShowsDocumentMenu());
        QCOMPARE(MenuTitles(frame), (QStringList{"&File", "&Edit", "&View", "Search", "&Part", "&Window", "&Help"}));
        QCOMPARE(Describe(MenuNamed(frame, "&File")),
                 (QStringList{"&New\tCtrl+N", "&Open...\tCtrl+O", "&Close", "&Save\tCtrl+S", "Save &As...", "-",
                              "Export &KiCad Symbols...", "Export for &LTspice...", "Export Si&mulation Form", "-", "&Print...\tCtrl+P", "Print Pre&view", "Print Part S&heet...", "Export Part Sheet as P&DF...", "P&rint Setup...", "-", "Recent File (off)", "-",
                              "E&xit\tCtrl+Q"}));
        const QStringList edit{"&Undo\tCtrl+Z (off)", "-", "Cu&t\tCtrl+X (off)", "&Copy\tCtrl+C (off)",
                               "&Paste\tCtrl+V (off)", "Select &All\tCtrl+A (off)"};
        QCOMPARE(Describe(MenuNamed(frame, "&Edit")), edit);
        QCOMPARE(Describe(MenuNamed(frame, "&View")), (QStringList{"&Toolbar", "&Status Bar", "&V/I Curve\tF9"}));
        QCOMPARE(Describe(MenuNamed(frame, "Search")), (QStringList{"Fi&nd...\tCtrl+F (off)"}));
        QCOMPARE(Describe(MenuNamed(frame, "&Part")),
                 (QStringList{"&Add...\tCtrl+D", "&Edit... (off)", "Ra&tings... (off)", "Remove (off)", "-", "N&ext (off)",
                              "&Previous (off)", "&First (off)", "&Last (off)", "-",
                              "F&it to Measured Points... (off)"}));
        QCOMPARE(Describe(MenuNamed(frame, "&Window")),
                 (QStringList{"&New Window", "&Cascade", "&Tile", "&Arrange Icons", "-", "&1 Mov1"}));
        QCOMPARE(Describe(MenuNamed(frame, "&Help")),
                 (QStringList{"Contents\tF1", "Using Help", "-", "&About Zorvane..."}));

        // A part enables the rest of the Part menu and Find.
        CMovDoc::UiHooks().runPartDialog = [](CMovObj&) { return true; };
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QTest::keyClick(frame.ActiveView(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(ActiveDoc()->GetPartList().size(), std::size_t(1));
        QCOMPARE(Describe(MenuNamed(frame, "&Part")),
                 (QStringList{"&Add...\tCtrl+D", "&Edit...", "Ra&tings...", "Remove", "-", "N&ext", "&Previous", "&First",
                              "&Last", "-",
                              "F&it to Measured Points..."}));
        QCOMPARE(Describe(MenuNamed(frame, "Search")), (QStringList{"Fi&nd...\tCtrl+F"}));
        QCOMPARE(Describe(MenuNamed(frame, "&Edit")), edit);
        // Ctrl+A and the editing keys do nothing.
        for (auto [key, mods] : {std::pair{Qt::Key_A, Qt::ControlModifier}, std::pair{Qt::Key_C, Qt::ControlModifier},
                                 std::pair{Qt::Key_Z, Qt::ControlModifier}})
            QTest::keyClick(frame.ActiveView(), key, mods);
        QCOMPARE(ActiveDoc()->GetPartList().size(), std::size_t(1));

        // The toolbar: 10 entries with the fixed order and tooltips.
        QStringList bar;
        for (QAction* a : frame.ToolBar()->actions())
            bar << (a->isSeparator() ? QStringLiteral("-") : a->toolTip() + (a->isEnabled() ? "" : " (off)"));
        QCOMPARE(bar, (QStringList{"New", "Open", "Save", "-", "Cut (off)", "Copy (off)", "Paste (off)", "-", "Print",
                                   "About"}));

        // Closing the only library window switches to the short menu.
        ActiveDoc()->SetModifiedFlag(false);
        frame.Action(ID_FILE_CLOSE)->trigger();
        QTRY_VERIFY(!frame.ShowsDocumentMenu());
        QCOMPARE(Describe(MenuNamed(frame, "&File")),
                 (QStringList{"&New\tCtrl+N", "&Open...\tCtrl+O", "-", "P&rint Setup...", "-", "Recent File (off)", "-",
                              "E&xit\tCtrl+Q"}));
        QCOMPARE(Describe(MenuNamed(frame, "&Help")), (QStringList{"&About Mov..."}));
        QStringList barOff;
        for (QAction* a : frame.ToolBar()->actions())
            if (!a->isSeparator() && !a->isEnabled())
                barOff << a->toolTip();
        QCOMPARE(barOff, (QStringList{"Save", "Cut", "Copy", "Paste", "Print"}));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Mov"));
        // Ctrl+N makes Mov2.
        QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(ActiveDoc());
        QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("Mov2"));
    }

    void statusBarShowsPromptsAndReady()
    {
        CMainFrame& frame = Start({});
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QCOMPARE(frame.StatusText(), QStringLiteral("Ready"));
        // Highlighting items of an open menu.
        QMenu* file = MenuNamed(frame, "&File");
        // popup returns at once, whereas exec would stay until the menu closes. The test can
        // therefore read the status bar while the menu is open.
        file->popup(frame.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        // Makes the item current as the arrow keys would, which sends out the highlight signals
        // without depending on the pointer.
        file->setActiveAction(frame.Action(ID_FILE_SAVE_AS));
        QCOMPARE(frame.StatusText(), QStringLiteral("Save the active document with a new name"));
        file->setActiveAction(frame.Action(ID_FILE_NEW));
        QCOMPARE(frame.StatusText(), QStringLiteral("Create a new document"));
        file->hide();
        QMenu* part = MenuNamed(frame, "&Part");
        part->popup(frame.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(part));
        part->setActiveAction(frame.Action(ID_PART_ADD));  // no prompt of its own
        // Gives a late update the chance to arrive, so that the empty text is the settled state
        // and not a passing one.
        QTest::qWait(20);
        QCOMPARE(frame.StatusText(), QString());
        part->hide();
        QTRY_COMPARE(frame.StatusText(), QStringLiteral("Ready"));
        // The pointer resting on a disabled item shows its prompt as well.
        QMenu* edit = MenuNamed(frame, "&Edit");
        edit->popup(frame.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        QAction* copy = frame.Action(ID_EDIT_COPY);
        QVERIFY(!copy->isEnabled());
        // A pointer move over the middle of the item, since this case is about the mouse and not
        // about the highlight set by the calls above.
        QTest::mouseMove(edit, edit->actionGeometry(copy).center());
        QTRY_COMPARE(frame.StatusText(), QStringLiteral("Copy the selection and put it on the Clipboard"));
        edit->hide();
        QTRY_COMPARE(frame.StatusText(), QStringLiteral("Ready"));
        // Toggling the bars.
        frame.Action(ID_VIEW_STATUS_BAR)->trigger();
        // Each bar is hidden and then shown again, so both directions of the two toggles are
        // covered.
        QVERIFY(!frame.statusBar()->isVisible());
        frame.Action(ID_VIEW_TOOLBAR)->trigger();
        QVERIFY(!frame.ToolBar()->isVisible());
        frame.Action(ID_VIEW_TOOLBAR)->trigger();
        frame.Action(ID_VIEW_STATUS_BAR)->trigger();
        QVERIFY(frame.ToolBar()->isVisible() && frame.statusBar()->isVisible());
        // No lock state on this platform: the panes stay blank.
        for (int i = 0; i < 3; ++i)
            QVERIFY(frame.IndicatorPane(i)->text().isEmpty());
    }

    void uncleanBlocksAreReportedOnTheStatusBar()
    {
        CMainFrame& frame = Start({kData + "/unclean.lib"});
        QVERIFY(ActiveDoc());
        // Reading goes on past a damaged block: the library opens, and the count is told in the
        // status bar and not in a message box. One block gives the singular wording.
        QCOMPARE(frame.StatusText(), QStringLiteral("1 block was not read cleanly."));
    }

    void saveWritesTheModelsBytesAndSaveAsAddsLib()
    {
        CMainFrame& frame = Start({});
        CMovDoc::UiHooks().runPartDialog = [](CMovObj&) { return true; };
        // The hook accepts the part unchanged, so both parts keep their default values and the
        // expected file can be built from the model alone.
        ActiveDoc()->OnPartAdd();
        ActiveDoc()->OnPartAdd();
        QVERIFY(ActiveDoc()->IsModified());
        QString suggested;
        // Stands in for the file dialog. It notes the suggested name and returns one without an
        // extension, so "saved" has to become "saved.LIB" on the way to the disk.
        frame.DocManager().promptFileName = [&](bool open, const QString& s) {
            Q_ASSERT(!open);
            suggested = s;
            return m_tmp.filePath(QStringLiteral("saved"));
        };
        // The library has no file yet, so plain Save has to ask for a name, as Save As does.
        frame.Action(ID_FILE_SAVE)->trigger();
        QCOMPARE(suggested, QStringLiteral("Mov1.LIB"));
        // Builds the same two parts without the user interface, numbered 1 and 2 under the title
        // Mov1. WriteLibrary makes the expected bytes, so this checks what the program saves and
        // not the file format itself.
        std::vector<CMovObj> parts(2);
        parts[0].SetDefaultName("Mov1", 1);
        parts[1].SetDefaultName("Mov1", 2);
        const std::string expected = WriteLibrary(parts);
        QCOMPARE(ReadAll(m_tmp.filePath(QStringLiteral("saved.LIB"))),
                 QByteArray(expected.data(), static_cast<qsizetype>(expected.size())));
        QVERIFY(!ActiveDoc()->IsModified());
        QCOMPARE(frame.windowTitle(), QStringLiteral("Mov - saved.LIB"));
        // Saving under a new name enters the full path, extension included, in the recent list.
        QCOMPARE(frame.DocManager().RecentFiles().Entries(), QStringList{m_tmp.filePath(QStringLiteral("saved.LIB"))});
    }

    // Through the real file dialog, as a user meets it.
    void saveAsRefusesALibraryOpenElsewhereBeforeAskingToReplace()
    {
        const QString held = m_tmp.filePath(QStringLiteral("held.LIB"));
        const QString spare = m_tmp.filePath(QStringLiteral("spare.LIB"));
        QFile::copy(kData + "/three.lib", held);
        QFile::copy(kData + "/three.lib", spare);
        CMainFrame& frame = Start({held});
        // The new library Mov1 becomes the active one and is what gets saved below, while held.LIB
        // stays open in the other window.
        frame.DocManager().OnFileNew();
        QStringList asked;
        // The comma expression records the question and then answers No.
        SetYesNoHandler([&](const QString& text) { return asked << text, false; });
        auto typeInDialog = [](const QString& path) {
            // Returns an action that carries its own copy of the path, because it runs later, when
            // the argument no longer exists.
            return [path] {
                TypeText(path);
                PressKey(Qt::Key_Return);
            };
        };
        auto dialogUp = [] { return ActiveModal<QFileDialog>() != nullptr; };
        {
            // One script for each dialog run. Leaving the block destroys it with its timer, so no
            // step can reach into the next dialog.
            GuiScript script;
            script.When(dialogUp, typeInDialog(held));
            // The call returns only after the dialog has closed, so the script has to be finished
            // by then and needs no further waiting.
            QVERIFY(!frame.DocManager().OnFileSaveAs(ActiveDoc()));
            QVERIFY(script.Done());
        }
        // Nothing was asked: a file open in another window is refused before the question about
        // replacing it comes up.
        QCOMPARE(asked, QStringList());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains(QStringLiteral("open in another window")), qPrintable(m_messages[0]));
        // A file that is not open is ours to replace once the user says so; No asks again.
        {
            GuiScript script;
            // The first step names the existing file. The No that follows brings the dialog back,
            // and the second step leaves it with Escape, which makes the whole call return false.
            script.When(dialogUp, typeInDialog(spare)).When(dialogUp, [] { PressKey(Qt::Key_Escape); });
            QVERIFY(!frame.DocManager().OnFileSaveAs(ActiveDoc()));
            QVERIFY(script.Done());
        }
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("already exists")), qPrintable(asked[0]));
        // The answer was No, so the file must still hold the bytes it was copied from.
        QCOMPARE(ReadAll(spare), ReadAll(kData + "/three.lib"));
        // The handler refers to the local list, so it is taken out before that list goes.
        SetYesNoHandler({});
    }

    // Ctrl+F4 closes the active library window; the library's last one asks first, as its
    // close button does.
    void ctrlF4ClosesTheActiveLibraryWindow()
    {
        CMainFrame& frame = Start({kData + "/three.lib"});
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        CDocManager& docs = frame.DocManager();
        docs.OnWindowNew(ActiveDoc());
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 2);
        QStringList asked;
        SaveAnswer answer = SaveAnswer::Cancel;
        SetSaveChangesHandler([&](const QString& text) {
            asked << text;
            return answer;
        });
        ActiveDoc()->SetModifiedFlag(true);
        const auto closeKey = [&] {
            frame.ActiveView()->setFocus();
            PressKey(Qt::Key_F4, Qt::ControlModifier);
            QApplication::processEvents();
        };
        closeKey();
        QTRY_COMPARE(frame.MdiArea()->subWindowList().size(), 1);
        QVERIFY(asked.isEmpty());
        closeKey();
        QCOMPARE(asked, QStringList{QStringLiteral("Save changes to three.lib?")});
        QCOMPARE(frame.MdiArea()->subWindowList().size(), 1);
        answer = SaveAnswer::No;
        closeKey();
        QTRY_COMPARE(frame.MdiArea()->subWindowList().size(), 0);
        QVERIFY(docs.Documents().empty());
    }

    void exitAsksForEachModifiedLibrary()
    {
        CMainFrame& frame = Start({kData + "/three.lib"});
        frame.DocManager().OnFileNew();
        // Both libraries count as changed, although nothing was edited. Every answer below is No
        // or Cancel, so three.lib in the data folder is not written.
        for (CDocument* d : frame.DocManager().Documents())
            d->SetModifiedFlag(true);
        QStringList asked;
        // No for the first question and Cancel for the second. The size is read after the text has
        // been added, so it is 1 during the first question.
        SetSaveChangesHandler([&](const QString& text) {
            asked << text;
            return asked.size() == 1 ? SaveAnswer::No : SaveAnswer::Cancel;
        });
        QVERIFY(!frame.close());
        QCOMPARE(asked, (QStringList{"Save changes to three.lib?", "Save changes to Mov1?"}));
        // Both are still open, even the one answered with No. The questions are all put before
        // anything closes, so a late Cancel loses nothing.
        QCOMPARE(frame.DocManager().Documents().size(), std::size_t(2));
        SetSaveChangesHandler([&](const QString&) { return SaveAnswer::No; });
        QVERIFY(frame.close());
        QCOMPARE(frame.DocManager().Documents().size(), std::size_t(0));
    }

    void recentListAfterNineOpens()
    {
        QStringList paths;
        // paths[0] is lib1 and paths[8] is lib9. The long folder names make the full paths too
        // wide for the menu, so they have to be shortened there.
        for (int i = 1; i <= 9; ++i) {
            const QString dir = m_tmp.filePath(QStringLiteral("a-rather-long-folder-%1").arg(i));
            QDir().mkpath(dir);
            paths << dir + QStringLiteral("/lib%1.lib").arg(i);
            QFile::copy(kData + "/three.lib", paths.last());
        }
        {
            CMainFrame& frame = Start({});
            for (const QString& p : paths)
                QVERIFY(frame.DocManager().OpenDocumentFile(p));
            QStringList shown;
            // The recent items are known by the command number in their data. The range looks at
            // 16 numbers, more than the 8 entries expected, so a list that grew too long would
            // show up.
            for (QAction* a : MenuNamed(frame, "&File")->actions())
                if (a->data().toInt() >= ID_FILE_MRU_FILE1 && a->data().toInt() < ID_FILE_MRU_FILE1 + 16)
                    shown << a->text();
            QCOMPARE(shown.size(), 8);
            // The newest of the nine comes first. The ninth back, lib1, has dropped out.
            QCOMPARE(shown.first(), QStringLiteral("&1 /.../lib9.lib"));
            // The three characters taken off are the "&1 " in front. "&1 /.../lib9.lib" has 16
            // characters, which leaves 13 for the path, within the limit of 30.
            for (const QString& s : shown)
                QVERIFY2(s.size() - 3 <= 30, qPrintable(s));
            frame.DocManager().CloseAllDocuments();
            // Ends the first run before its settings file is read and before the second
            // application starts.
            m_app.reset();
        }
        // The file, as other tools read it: literal section name, newest first.
        const QString ini = QString::fromUtf8(ReadAll(m_tmp.filePath(QStringLiteral("config/mov.ini"))));
        QString expected = QStringLiteral("[Recent File List]\n");
        // File1 is paths[8], that is lib9, and File8 is paths[1], that is lib2. The section has to
        // open the file, since the text is compared from its start.
        for (int i = 1; i <= 8; ++i)
            expected += QStringLiteral("File%1=%2\n").arg(i).arg(paths[9 - i]);
        QVERIFY2(ini.startsWith(expected), qPrintable(ini));
        QVERIFY2(ini.contains(QStringLiteral("[Settings]\nPreviewPages=1\n")), qPrintable(ini));

        // Read back at the next start; an entry that fails to open leaves the list.
        QFile::remove(paths[8]);
        CMainFrame& frame = Start({});
        // Still eight: the list is read back as it stands, and the missing file is noticed only
        // when it is chosen.
        QCOMPARE(frame.DocManager().RecentFiles().Entries().size(), 8);
        QAction* first = nullptr;
        for (QAction* a : MenuNamed(frame, "&File")->actions())
            if (a->data().toInt() == ID_FILE_MRU_FILE1)
                first = a;
        QVERIFY(first);
        // The first entry is the deleted lib9. Opening it gives one message and takes that entry
        // out, leaving seven.
        first->trigger();
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(frame.DocManager().RecentFiles().Entries().size(), 7);
        QVERIFY(!frame.DocManager().RecentFiles().Entries().contains(paths[8]));
    }

    void settingsThatCannotBeReadOrSavedAreReported()
    {
        // A folder where the settings file should be: neither read nor written.
        const QString ini = m_tmp.filePath(QStringLiteral("config/mov.ini"));
        // Makes a folder with the very name of the settings file, so opening it as a file fails
        // whatever the user's rights are.
        QVERIFY(QDir().mkpath(ini));
        CMainFrame& frame = Start({});
        QVERIFY2(frame.StatusText().startsWith(QStringLiteral("Cannot read the settings from")),
                 qPrintable(frame.StatusText()));
        QVERIFY(frame.StatusText().contains(ini));
        QFile::copy(kData + "/three.lib", m_tmp.filePath(QStringLiteral("recent.lib")));
        // A successful open changes the recent list, and saving that list is what meets the second
        // failure. The library itself still opens.
        QVERIFY(frame.DocManager().OpenDocumentFile(m_tmp.filePath(QStringLiteral("recent.lib"))));
        QVERIFY2(frame.StatusText().startsWith(QStringLiteral("Cannot save the settings to")),
                 qPrintable(frame.StatusText()));
        frame.DocManager().CloseAllDocuments();
        // The application goes first, so that it can't run into the path again after the folder
        // has been cleared away.
        m_app.reset();
        QVERIFY(QDir(ini).removeRecursively());
    }

    void aLibraryAlreadyOpenIsBroughtToTheFront()
    {
        CMainFrame& frame = Start({kData + "/three.lib"});
        frame.DocManager().OnFileNew();
        QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("Mov1"));
        // The same file spelled another way, so comparing the paths as plain text would not find
        // it. The detour works only while the data folder is itself called "data".
        QVERIFY(frame.DocManager().OpenDocumentFile(kData + "/../data/three.lib"));
        QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("three.lib"));
        // Two documents as before: the open window came to the front and no second copy was
        // loaded.
        QCOMPARE(frame.DocManager().Documents().size(), std::size_t(2));
    }

    void droppedFilesOpen()
    {
        CMainFrame& frame = Start({});
        QFile::copy(kData + "/three.lib", m_tmp.filePath(QStringLiteral("drop1.lib")));
        QFile::copy(kData + "/three.lib", m_tmp.filePath(QStringLiteral("drop2.LIB")));
        QMimeData mime;
        // The events keep only a pointer to this object, so it has to live until both have been
        // delivered.
        mime.setUrls({QUrl::fromLocalFile(m_tmp.filePath(QStringLiteral("drop1.lib"))),
                      QUrl::fromLocalFile(m_tmp.filePath(QStringLiteral("drop2.LIB")))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&frame, &enter);
        // Qt offers the drop only to a widget that accepted the drag. The events are sent by hand
        // here, so that condition has to be checked separately.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&frame, &drop);
        // Mov1 from start-up plus the two dropped files makes three. The check waits, so the files
        // may also open after the drop event has returned.
        QTRY_COMPARE(frame.DocManager().Documents().size(), std::size_t(3));
        QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("drop2.LIB"));
    }

    void newWindowShowsTheSameLibrary()
    {
        CMainFrame& frame = Start({kData + "/three.lib"});
        // Opens a second view on the same document. The numbers :1 and :2 are there only while a
        // document has more than one window, as the last check shows.
        frame.Action(ID_WINDOW_NEW)->trigger();
        const auto subs = frame.MdiArea()->subWindowList(QMdiArea::CreationOrder);
        QCOMPARE(subs.size(), 2);
        QCOMPARE(subs[0]->windowTitle(), QStringLiteral("three.lib:1"));
        QCOMPARE(subs[1]->windowTitle(), QStringLiteral("three.lib:2"));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Mov - three.lib:2"));
        QCOMPARE(ActiveDoc()->Views().size(), std::size_t(2));
        // Tile and cascade are only run with two windows present; their layout is not compared.
        frame.Action(ID_WINDOW_TILE)->trigger();
        frame.Action(ID_WINDOW_CASCADE)->trigger();
        subs[1]->close();
        QCOMPARE(subs[0]->windowTitle(), QStringLiteral("three.lib"));
    }

    void titleFollowsTheActiveWindow()
    {
        CMainFrame& frame = Start({kData + "/three.lib"});
        QCOMPARE(frame.windowTitle(), QStringLiteral("Mov - three.lib"));
        frame.MdiArea()->currentSubWindow()->showMaximized();
        // The brackets mark a maximised library window. The title is waited for, since it may
        // follow the change of state a little later.
        QTRY_COMPARE(frame.windowTitle(), QStringLiteral("Mov - [three.lib]"));
        frame.MdiArea()->currentSubWindow()->showNormal();
        QTRY_COMPARE(frame.windowTitle(), QStringLiteral("Mov - three.lib"));
        frame.DocManager().OnFileNew();
        QTRY_COMPARE(frame.windowTitle(), QStringLiteral("Mov - Mov1"));
    }

    void openDialogListsLibrariesInEitherCase()
    {
        CMainFrame& frame = Start({});
        const QString dir = m_tmp.filePath(QStringLiteral("listing"));
        QDir().mkpath(dir);
        // One letter is enough as content, because these files are listed and never opened.
        for (const char* name : {"a.lib", "B.LIB", "c.txt"})
            WriteAll(dir + "/" + name, "x");
        GuiScript script;
        QStringList listed;
        script.When([] { return ActiveModal<QFileDialog>() != nullptr; },
                    [&, dir] {
                        auto* dlg = ActiveModal<QFileDialog>();
                        dlg->setDirectory(dir);
                        // The dialog's file model reads folders in the background, so its rows are
                        // not there at once after the change of directory.
                        QTest::qWait(300);
                        // "listView" is the object name inside Qt's own file dialog. Were the view
                        // missing, only the filter line would be collected and the comparison
                        // would show it.
                        auto* view = dlg->findChild<QAbstractItemView*>(QStringLiteral("listView"));
                        if (view)
                            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                                listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
                        listed << "filter:" + dlg->selectedNameFilter();
                        dlg->reject();
                    });
        frame.Action(ID_FILE_OPEN)->trigger();
        QTRY_VERIFY(script.Done());
        // The sort goes by character code, so capitals come first: B.LIB, a.lib, then the filter
        // line. c.txt must not appear.
        listed.sort();
        QCOMPARE(listed, (QStringList{"B.LIB", "a.lib", "filter:Mov Files (*.lib)"}));
    }

    void helpOpensOurOwnPages()
    {
        CMainFrame& frame = Start({});
        frame.Action(ID_HELP_CONTENTS)->trigger();
        QVERIFY(m_app->HelpWindow() && m_app->HelpWindow()->isVisible());
        QTextBrowser* browser = m_app->HelpWindow()->Browser();
        // Compares the address of the page as well as its text, so an outside page with similar
        // words would not do.
        QCOMPARE(browser->source(), QUrl(CHelpWindow::kContentsPage));
        const QString text = browser->toPlainText();
        // These are the names of the fields the help has to explain. The name itself is the
        // failure message, so a missing one can be seen straight away.
        for (const char* field : {"Part Name", "Low I/V point", "High I/V point", "Upturn", "Exp", "Capacitance",
                                  "Lead Inductance", "Bulk V", "SRC Entry", "Comment"})
            QVERIFY2(text.contains(QLatin1String(field)), field);
        frame.Action(ID_HELP_USING)->trigger();
        QCOMPARE(browser->source(), QUrl(CHelpWindow::kUsingHelpPage));
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Back")));
    }

    void printSetupChoosesThePrinterAndKeepsItOnlyWithOk()
    {
        CMainFrame& frame = Start({});
        // A reference to the printer the setup dialog works on. Changes to it outlast the test,
        // which is why the file name is cleared at the end.
        QPrinter& printer = AppPrinter();
        const QString before = m_tmp.filePath(QStringLiteral("before.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(before);
        const QString pdf = m_tmp.filePath(QStringLiteral("setup.pdf"));
        // Builds the action for one run: choose the PDF entry, fill in the file, then accept or
        // reject according to ok.
        auto choosePdf = [pdf](bool ok) {
            return [pdf, ok] {
                auto* dlg = ActiveModal<CPrintSetupDlg>();
                QComboBox* box = dlg->PrinterBox();
                box->setCurrentIndex(box->findText(CPrintSetupDlg::PdfEntry()));
                dlg->FileField()->setText(pdf);
                QVERIFY(dlg->FileField()->isEnabled());
                // No minimise or maximise on a modal dialog.
                QVERIFY(!(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
                if (ok)
                    dlg->accept();
                else
                    dlg->reject();
            };
        };
        auto up = [] { return ActiveModal<CPrintSetupDlg>() != nullptr; };
        {
            // The cancelled run comes first, while the printer still holds the earlier file name;
            // afterwards a changed name would show that a rejected choice had leaked through.
            GuiScript script;
            script.When(up, choosePdf(false));
            frame.Action(ID_FILE_PRINT_SETUP)->trigger();
            QVERIFY(script.Done());
        }
        QCOMPARE(printer.outputFileName(), before);
        {
            GuiScript script;
            script.When(up, choosePdf(true));
            frame.Action(ID_FILE_PRINT_SETUP)->trigger();
            QVERIFY(script.Done());
        }
        QCOMPARE(printer.outputFormat(), QPrinter::PdfFormat);
        QCOMPARE(printer.outputFileName(), pdf);
        printer.setOutputFileName(QString());
    }

    void helpOpensWithBackDisabled()
    {
        CMainFrame& frame = Start({});
        frame.Action(ID_HELP_CONTENTS)->trigger();
        CHelpWindow* help = m_app->HelpWindow();
        QVERIFY(help);
        // Finds an action by its visible text and gives null when there is none, so the first
        // check below tells a missing action from a disabled one.
        auto action = [help](const QString& text) -> QAction* {
            for (QAction* a : help->findChildren<QAction*>())
                if (a->text() == text)
                    return a;
            return nullptr;
        };
        QVERIFY(action("&Back"));
        QVERIFY(!action("&Back")->isEnabled());
        QVERIFY(!action("&Forward")->isEnabled());
        frame.Action(ID_HELP_USING)->trigger();
        QVERIFY(action("&Back")->isEnabled());
        action("&Back")->trigger();
        // Back at the first page there is nothing earlier, so the action is disabled again.
        QCOMPARE(help->Browser()->source(), QUrl(CHelpWindow::kContentsPage));
        QVERIFY(!action("&Back")->isEnabled());
        // Closed and opened again from the Help menu or a dialog's Help button.
        frame.Action(ID_HELP_USING)->trigger();
        help->close();
        frame.Action(ID_HELP_CONTENTS)->trigger();
        // The pointer taken before the close is used again, so closing may only hide the help
        // window and must not delete it. Reopening has to start with an empty history, although a
        // second page had been visited.
        QVERIFY(help->isVisible());
        QVERIFY(!action("&Back")->isEnabled());
        QVERIFY(!action("&Forward")->isEnabled());
    }

    // This screen (800 x 800) has no room for the V/I Curve dock beside the library windows:
    // it starts hidden, and the user's wish to see it survives for a larger screen.
    void noRoomHoldsTheCurveDockBack()
    {
        {
            CMainFrame& frame = Start({});
            QVERIFY(!frame.RoomForCurveDock());
            // The action shows whether the dock is visible now, while the settings file keeps what
            // the user wants. With no room the two differ: unchecked here, yet CurveDock=1 is
            // saved.
            QVERIFY(!frame.Action(ID_VIEW_CURVE)->isChecked());
            const QRect avail = frame.screen()->availableGeometry();
            QVERIFY(avail.contains(frame.geometry()));
            // Ends this run so that its settings can be read. The frame reference is dead from
            // here on, and its block ends with it.
            m_app.reset();
        }
        QVERIFY(ReadAll(m_tmp.filePath(QStringLiteral("config/mov.ini"))).contains("CurveDock=1"));
        {
            // Shown by the user here: it is, and the window still fits.
            CMainFrame& frame = Start({});
            frame.Action(ID_VIEW_CURVE)->trigger();
            QVERIFY(frame.Action(ID_VIEW_CURVE)->isChecked());
            QVERIFY(frame.width() <= frame.screen()->availableGeometry().width());
            // This time the user hides the dock, which is a choice and not a lack of room, so 0 is
            // saved.
            frame.Action(ID_VIEW_CURVE)->trigger();
            m_app.reset();
        }
        QVERIFY(ReadAll(m_tmp.filePath(QStringLiteral("config/mov.ini"))).contains("CurveDock=0"));
    }

    void firstSizesFitTheScreenAndTheArea()
    {
        CMainFrame& frame = Start({});
        const QRect avail = frame.screen()->availableGeometry();
        QVERIFY(frame.width() <= avail.width() && frame.height() <= avail.height());
        QVERIFY(avail.contains(frame.geometry()));
        QMdiSubWindow* first = frame.MdiArea()->currentSubWindow();
        QVERIFY(first);
        // The first window covers the whole area without being maximised, so its frame and title
        // bar stay and the main title has no brackets.
        QCOMPARE(first->geometry(), QRect(QPoint(0, 0), frame.MdiArea()->viewport()->size()));
        QVERIFY(!first->isMaximized());
        // It follows the area until the user sizes it.
        frame.resize(frame.width() - 40, frame.height() - 30);
        QTRY_COMPARE(first->size(), frame.MdiArea()->viewport()->size());
        // Setting a size directly counts as the user's own sizing and ends the following of the
        // area.
        first->resize(300, 200);
        frame.resize(frame.width() + 20, frame.height());
        // A window that still followed would change during this wait, so the unchanged 300 x 200
        // afterwards means something.
        QTest::qWait(20);
        QCOMPARE(first->size(), QSize(300, 200));
        // A further window: a good share of the area, not a postage stamp.
        frame.DocManager().OnFileNew();
        QMdiSubWindow* second = frame.MdiArea()->currentSubWindow();
        QVERIFY(second != first);
        QVERIFY(second->width() >= frame.MdiArea()->viewport()->width() / 2);
        QVERIFY(second->height() >= frame.MdiArea()->viewport()->height() / 2);
    }

    void f6StepsBetweenLibraryWindows()
    {
        CMainFrame& frame = Start({});
        frame.DocManager().OnFileNew();
        frame.DocManager().OnFileNew();
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        // The newest window is active at the start, so the first F6 has to wrap round from Mov3 to
        // Mov1.
        QCOMPARE(ActiveDoc()->GetTitle(), QStringLiteral("Mov3"));
        QStringList seen;
        for (int i = 0; i < 3; ++i) {
            // The focus widget is asked for on each press, because the focus moves to another view
            // with every step.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
            seen << ActiveDoc()->GetTitle();
        }
        // One step the other way: from Mov3 back to Mov2.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        seen << ActiveDoc()->GetTitle();
        QCOMPARE(seen, (QStringList{"Mov1", "Mov2", "Mov3", "Mov2"}));
    }

    void aDarkThemeDarkensTheProgramButNotTheList()
    {
        // The palette belongs to the whole application object of the test program, so it is kept
        // here and put back at the end for the tests that follow.
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            dark.setColor(role, QColor(40, 40, 40));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(role, QColor(230, 230, 230));
        // Set before Start, so the windows are built under the dark colours.
        QApplication::setPalette(dark);
        QFile::copy(kData + "/three.lib", m_tmp.filePath("dark.lib"));
        CMainFrame& frame = Start({m_tmp.filePath("dark.lib")});
        frame.show();
        QCOMPARE(frame.palette().color(QPalette::Window), QColor(40, 40, 40));
        CMovView* view = frame.ActiveView();
        // Draws the list into an image, so the pixels don't depend on what other windows cover.
        const QImage img = view->viewport()->grab().toImage();
        const int p = ActiveDoc()->LinePitch();
        // White sheet; the current (last) name black, the others grey.
        QCOMPARE(img.pixelColor(img.width() - 2, img.height() - 2), QColor(255, 255, 255));
        // Gives the darkest grey value in the band of one line that starts at top. On a white
        // sheet this is the colour of the text, and 255 would mean an empty line.
        auto darkest = [&](int top) {
            int d = 255;
            for (int y = top; y < top + p; ++y)
                for (int x = 0; x < img.width(); ++x)
                    d = std::min(d, qGray(img.pixel(x, y)));
            return d;
        };
        // The first of the three names is not the current one and reaches grey 100. The third
        // begins at 2 * p and is current; below 60 is enough for it, since smoothed letters need
        // not reach full black.
        QCOMPARE(darkest(0), 100);
        QVERIFY(darkest(2 * p) < 60);
        QApplication::setPalette(light);
    }

    // Start mov, Ctrl+D, Enter, Ctrl+S, a file name: all from the keyboard.
    void addAndSaveAPartWithTheKeyboardOnly()
    {
        // The dialog is given "keyboard" without an extension, so the program has to add .LIB to
        // arrive at this path.
        const QString target = m_tmp.filePath(QStringLiteral("keyboard.LIB"));
        GuiScript script;
        QString added;
        // What a window manager does when a dialog closes: its owner is active again.
        auto ownerActive = [this] {
            // While a dialog is up its owner must not be activated, so the step just waits for a
            // later tick.
            if (QApplication::activeModalWidget())
                return false;
            // Asking for activation may take effect only later. The result is read right after,
            // and if it is not there yet the next tick, 20 ms on, tries again. A focus widget is
            // required as well, because PressKey needs a target.
            if (!m_app->MainFrame()->isActiveWindow())
                m_app->MainFrame()->activateWindow();
            return m_app->MainFrame()->isActiveWindow() && QApplication::focusWidget();
        };
        // The first and the last step have no action and serve only as waiting points. The first
        // makes sure the About box has been seen; without it, the next condition could hold before
        // the box appears and Ctrl+D would come too early.
        script.When([] { return ActiveModal<CAboutDlg>() != nullptr; })
            .When(ownerActive, [] { PressKey(Qt::Key_D, Qt::ControlModifier); })
            .When([] { return ActiveModal<CMovDataDlg>() != nullptr; }, [] { PressKey(Qt::Key_Return); })
            .When(ownerActive,
                  [&] {
                      CMovDoc* doc = ActiveDoc();
                      // Read after the part dialog has closed and before saving. An empty name
                      // stands for no document or no part, and fails the comparison below without
                      // a crash.
                      added = doc && doc->GetCurrentPart() ? QString::fromLatin1(doc->GetCurrentPart()->m_strName) : "";
                      PressKey(Qt::Key_S, Qt::ControlModifier);
                  })
            .When([] { return ActiveModal<QFileDialog>() != nullptr; },
                  [&] {
                      TypeText(m_tmp.filePath(QStringLiteral("keyboard")));
                      PressKey(Qt::Key_Return);
                  })
            .When([] { return !QApplication::activeModalWidget(); });
        CMainFrame& frame = Start({}, true);
        frame.activateWindow();
        // The time allowed includes the roughly 3 s until the About box closes by itself, since no
        // step presses a key for it.
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 20000);
        QCOMPARE(added, QStringLiteral("Mov1_1"));
        QByteArray expected = ReadAll(kFixtures + "/default-part.lib");
        // Tells a missing or unreadable fixture apart from a wrong result, before the bytes are
        // compared.
        QVERIFY(!expected.isEmpty());
        // The fixture carries a placeholder for the name. Everything else in it has to match the
        // saved file byte for byte, independently of the program's own writer.
        expected.replace("partname", "Mov1_1");
        QCOMPARE(ReadAll(target), expected);
        QVERIFY(!ActiveDoc()->IsModified());
    }
};

// Supplies main with an application object and runs the slots. The class has Q_OBJECT inside a
// .cpp file, so the generated moc code has to be included after it.
QTEST_MAIN(MovAppTest)
#include "MovAppTest.moc"
