#include "DialogUnits.h"
#include "DocManager.h"
#include "Document.h"
#include "IniFile.h"
#include "Messages.h"
#include "RecentFileList.h"
#include "ScrollView.h"

#include <QFile>
#include <QMdiArea>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Gives an empty string both for an empty file and for one that cannot be opened, so a comparison
// with expected text also fails when the file is missing.
QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A failing QVERIFY in a helper returns from the helper only: the test is marked failed, but its
// remaining lines still run.
void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A document of plain text, enough to drive the document manager.
class TextDoc : public CDocument {
public:
    std::string text;
    // The archive is a byte buffer used in both directions. Storing appends the text; loading
    // accepts only bytes that start with "TEXT", since rfind with position 0 can match nowhere
    // else. The exception is how a test provokes the manager's format error: "not text" is
    // refused, "TEXT one" is taken whole, prefix included.
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar.Bytes() += text;
        else if (ar.Bytes().rfind("TEXT", 0) != 0)
            throw CArchiveException();
        else
            text = ar.Bytes();
    }
};

class TextView : public CScrollView {
public:
    using CScrollView::CScrollView;
    // Drawing is left empty because the tests look at scroll ranges, window titles and
    // coordinates, not at pixels.
    void OnDraw(QPainter&, const QRect&) override {}
};
}

class FrameworkTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Both lists are filled by the handlers from initTestCase() and emptied by init(), so a count
    // in a test covers that test alone, or the part since its last clear().
    QStringList m_messages;
    QStringList m_questions;
    // What the save question answers. init() does not put it back to No, so a test that depends on
    // the answer has to set it first.
    SaveAnswer m_answer = SaveAnswer::No;

    // Builds a fresh template for each manager. The default extension is upper case while most
    // tests use ".lib", which shows whether a typed extension is kept as typed or replaced. Since
    // createDocument makes nothing but TextDoc, the tests may static_cast what OnFileNew()
    // returns.
    CDocTemplate Template()
    {
        CDocTemplate t;
        t.docName = QStringLiteral("Mov");
        t.filterName = QStringLiteral("Mov Files (*.lib)");
        t.filterExt = QStringLiteral(".LIB");
        t.createDocument = [] { return std::make_unique<TextDoc>(); };
        t.createView = [](CDocument& doc) { return new TextView(doc); };
        return t;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Must come before the first call of DefaultIniPath(), so that the settings file lands in
        // the temporary folder and the user's own settings stay untouched.
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath(QStringLiteral("config")).toLocal8Bit());
        SetErrorMessageHandler([this](const QString& t) { m_messages << t; });
        // Records the question and returns m_answer as it is at that moment, so a test can change
        // the answer between two closes without installing a new handler.
        SetSaveChangesHandler([this](const QString& t) {
            m_questions << t;
            return m_answer;
        });
    }
    void init()
    {
        m_messages.clear();
        m_questions.clear();
    }

    void iniKeepsSectionNamesLiterallyAndOtherSections()
    {
        QCOMPARE(DefaultIniPath(), m_tmp.filePath(QStringLiteral("config/mov.ini")));
        const QString path = DefaultIniPath();
        QDir().mkpath(QFileInfo(path).path());
        // The input has a comment, spaces around an equals sign and a section name with a space.
        // The comparison after Save() shows what survives: the sections, their order and the inner
        // spaces of the value, but neither the comment nor the spaces around the sign.
        WriteText(path, "; kept\n[Other Tool]\nKey = value with spaces\n[Settings]\nPreviewPages=2\n");
        CIniFile ini(path);
        QVERIFY(ini.Load());
        QCOMPARE(ini.Value(QStringLiteral("Settings"), QStringLiteral("PreviewPages")), QStringLiteral("2"));
        QCOMPARE(ini.Value(QStringLiteral("Other Tool"), QStringLiteral("Key")), QStringLiteral("value with spaces"));
        CRecentFileList recent;
        // Added oldest first. The list puts the newest in front, so File1 in the saved text is the
        // one added last.
        recent.Add(QStringLiteral("/b/two.lib"));
        recent.Add(QStringLiteral("/a/one.lib"));
        recent.WriteTo(ini);
        QVERIFY(ini.Save());
        QCOMPARE(ReadText(path), QStringLiteral("[Other Tool]\nKey=value with spaces\n\n"
                                                "[Settings]\nPreviewPages=2\n\n"
                                                "[Recent File List]\nFile1=/a/one.lib\nFile2=/b/two.lib\n"));
        // A second object reads the file from disk, so the comparison covers the written form and
        // not just what the first object still holds in memory.
        CIniFile again(path);
        QVERIFY(again.Load());
        CRecentFileList read;
        read.ReadFrom(again);
        QCOMPARE(read.Entries(), recent.Entries());
    }

    void recentListKeepsEightNewestFirst()
    {
        CRecentFileList recent;
        // Nine adds for eight places: lib1 falls off the end, leaving lib9 first and lib2 last.
        for (int i = 1; i <= 9; ++i)
            recent.Add(QStringLiteral("/libs/lib%1.lib").arg(i));
        QCOMPARE(recent.Entries().size(), 8);
        QCOMPARE(recent.Entries().first(), QStringLiteral("/libs/lib9.lib"));
        QCOMPARE(recent.Entries().last(), QStringLiteral("/libs/lib2.lib"));
        recent.Add(QStringLiteral("/libs/../libs/lib5.lib"));  // the same file again moves up
        QCOMPARE(recent.Entries().size(), 8);
        QCOMPARE(recent.Entries().first(), QStringLiteral("/libs/lib5.lib"));
        QCOMPARE(recent.Entries().count(QStringLiteral("/libs/lib5.lib")), 1);
        recent.Remove(QStringLiteral("/libs/lib9.lib"));
        QCOMPARE(recent.Entries().size(), 7);
        // Paths the settings file cannot keep are not remembered at all.
        for (const char* odd : {"/libs/two\nlines.lib", "/libs/trailing.lib ", " /libs/leading.lib"})
            recent.Add(QString::fromLatin1(odd));
        QCOMPARE(recent.Entries().size(), 7);
        QCOMPARE(recent.Entries().first(), QStringLiteral("/libs/lib5.lib"));
    }

    void saveAsOntoALibraryOpenElsewhereIsRefused()
    {
        QMdiArea area;
        // Declared after the area, so the manager is destroyed before the area it was given.
        CDocManager dm(area, Template());
        const QString path = m_tmp.filePath(QStringLiteral("held.lib"));
        WriteText(path, "TEXT held");
        CDocument* held = dm.OpenDocumentFile(path);
        QVERIFY(held);
        auto* other = static_cast<TextDoc*>(dm.OnFileNew());
        other->text = "TEXT other";
        other->SetModifiedFlag(true);
        // Stands in for the file dialog and always picks the path that the first document already
        // has open.
        dm.promptFileName = [&](bool, const QString&) { return path; };
        QVERIFY(!dm.OnFileSaveAs(other));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().contains(QStringLiteral("open in another window")));
        QCOMPARE(ReadText(path), QStringLiteral("TEXT held"));
        // A refused Save As must leave no trace: the file keeps its bytes, and the document stays
        // modified and without a path.
        QVERIFY(other->IsModified());
        QVERIFY(other->GetPathName().isEmpty());
        // Saving a library under its own name is no conflict.
        dm.promptFileName = [&](bool, const QString&) { return path; };
        QVERIFY(dm.OnFileSaveAs(held));
        dm.CloseAllDocuments();
    }

    void dialogUnitsRoundToTheNearestPixel()
    {
        // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
        // height. So 251 * 6 / 4 = 376.5 becomes 377 and 12 * 13 / 8 = 19.5 becomes 20: halves go
        // up.
        const DialogBaseUnits base{6, 13};
        QCOMPARE(DluToPixelsX(251, base), 377);  // 376.5
        QCOMPARE(DluToPixelsY(14, base), 23);    // 22.75
        QCOMPARE(DluToPixelsY(12, base), 20);    // 19.5
        QCOMPARE(DluToPixelsX(190, base), 285);
        QCOMPARE(DluToPixelsY(80, base), 130);
        // A rectangle converts its edges: its neighbour starts where it ends.
        const QRect left = DluToPixels(QRect(5, 5, 1, 1), base);
        // Edges 5, 6 and 7 lie at 7.5, 9 and 10.5 pixels, which round to 8, 9 and 11. The left
        // rectangle is therefore 1 wide and ends at 9. Converting its width alone would give 1.5,
        // rounded to 2, and it would overlap its neighbour by a pixel.
        const QRect right = DluToPixels(QRect(6, 5, 1, 1), base);
        QCOMPARE(left.x() + left.width(), right.x());
    }

    void recentEntriesAreShortenedTo30_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << "/home/ann/PARTS.LIB" << "/home/ann/PARTS.LIB";
        QTest::newRow("exactly 30") << "/home/ann/libs/varistors/A.LIB" << "/home/ann/libs/varistors/A.LIB";
        // Leading folders are dropped one after another until the rest fits. With "/projects" kept
        // the text would have 34 characters; without it there are 25.
        QTest::newRow("leading folders go") << "/home/ann/projects/surge/libs/PARTS.LIB" << "/.../surge/libs/PARTS.LIB";
        QTest::newRow("long folder") << "/home/ann/a-very-long-folder-name-indeed/PARTS.LIB" << "/.../PARTS.LIB";
        // When even the file name is too long, the folders go entirely and the name is cut to 27
        // characters plus three dots, exactly 30.
        QTest::newRow("long file name") << "/x/abcdefghijklmnopqrstuvwxyz0123456789.LIB" << "abcdefghijklmnopqrstuvwxyz0..."
                                        ;
    }
    void recentEntriesAreShortenedTo30()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(CRecentFileList::Abbreviate(path), shown);
        QVERIFY(shown.size() <= 30);
    }

    void scrollViewDefaultsToTenthsAndNeverCentres()
    {
        TextDoc doc;
        TextView view(doc);
        // Only the total size is given, so the page defaults to a tenth of it and the line to a
        // tenth of the page: 9000 gives 900 and 90.
        view.SetScrollSizes(QSize(800, 9000));
        view.resize(1200, 300);
        view.show();
        QCOMPARE(view.GetPageSize(), QSize(80, 900));
        QCOMPARE(view.GetLineStep(), QSize(8, 90));
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        QCOMPARE(view.verticalScrollBar()->maximum(), 9000 - view.viewport()->height());
        view.ScrollToPosition(QPoint(0, 450));
        // The view is wider than its 800 pixel content, yet x stays 10: spare room is left at the
        // right and not split between both sides. Only the vertical scroll offset is added, 5 +
        // 450.
        QCOMPARE(view.DeviceToLogical(QPoint(10, 5)), QPoint(10, 455));
    }

    void managerNewOpenAndBringToFront()
    {
        QMdiArea area;
        CDocManager dm(area, Template());
        CDocument* a = dm.OnFileNew();
        CDocument* b = dm.OnFileNew();
        QCOMPARE(a->GetTitle(), QStringLiteral("Mov1"));
        QCOMPARE(b->GetTitle(), QStringLiteral("Mov2"));
        const QString path = m_tmp.filePath(QStringLiteral("doc.lib"));
        WriteText(path, "TEXT one");
        CDocument* opened = dm.OpenDocumentFile(path);
        QVERIFY(opened);
        QCOMPARE(opened->GetTitle(), QStringLiteral("doc.lib"));
        // Another spelling of the same path must find the open document and hand back the same
        // pointer, without loading the file again.
        QCOMPARE(dm.OpenDocumentFile(m_tmp.filePath(QStringLiteral("./doc.lib"))), opened);
        QCOMPARE(dm.Documents().size(), std::size_t(3));
        QCOMPARE(dm.RecentFiles().Entries(), QStringList{path});
        // Failed opens show no window and leave the recent list without them.
        WriteText(m_tmp.filePath(QStringLiteral("bad.lib")), "not text");
        QVERIFY(!dm.OpenDocumentFile(m_tmp.filePath(QStringLiteral("bad.lib"))));
        QCOMPARE(m_messages, QStringList{QStringLiteral("Unexpected file format.")});
        QCOMPARE(area.subWindowList().size(), 3);
        // Put into the recent list by hand, because the file never existed. The failed open below
        // must then take the entry out again.
        dm.RecentFiles().Add(m_tmp.filePath(QStringLiteral("gone.lib")));
        QVERIFY(!dm.OpenDocumentFile(m_tmp.filePath(QStringLiteral("gone.lib"))));
        QCOMPARE(dm.RecentFiles().Entries(), QStringList{path});
        dm.CloseAllDocuments();
    }

    // The third row shows that only the last path component counts: the dot in "dir.d" is no
    // extension. The fourth shows that a bare trailing dot counts as no extension and is not
    // doubled.
    void saveAsAddsTheDefaultExtension_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "plain" << "plain.LIB";
        QTest::newRow("own extension kept") << "mine.lib" << "mine.lib";
        QTest::newRow("dotted folder, bare name") << "dir.d/name" << "dir.d/name.LIB";
        QTest::newRow("trailing dot") << "dotted." << "dotted.LIB";
    }
    void saveAsAddsTheDefaultExtension()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QDir().mkpath(m_tmp.filePath(QStringLiteral("dir.d")));
        QMdiArea area;
        CDocManager dm(area, Template());
        auto* doc = static_cast<TextDoc*>(dm.OnFileNew());
        doc->text = "TEXT saved";
        doc->SetModifiedFlag(true);
        dm.promptFileName = [&](bool open, const QString& suggested) {
            Q_ASSERT(!open);
            Q_UNUSED(suggested);
            return m_tmp.filePath(typed);
        };
        QVERIFY(dm.OnFileSave(doc));  // no path yet: Save asks like Save As
        QCOMPARE(ReadText(m_tmp.filePath(written)), QStringLiteral("TEXT saved"));
        QCOMPARE(doc->GetTitle(), QFileInfo(written).fileName());
        QVERIFY(!doc->IsModified());
        dm.CloseAllDocuments();
    }

    void closingAModifiedDocumentAsks()
    {
        QMdiArea area;
        CDocManager dm(area, Template());
        auto* doc = static_cast<TextDoc*>(dm.OnFileNew());
        doc->SetModifiedFlag(true);
        m_answer = SaveAnswer::Cancel;
        dm.OnFileClose(doc);
        QCOMPARE(m_questions, QStringList{QStringLiteral("Save changes to Mov1?")});
        QCOMPARE(dm.Documents().size(), std::size_t(1));
        // The answer is still Cancel, so SaveAllModified() stops as well and reports that it may
        // not go on.
        QVERIFY(!dm.SaveAllModified());
        // A second window of the library closes without asking; the last one asks.
        dm.OnWindowNew(doc);
        QCOMPARE(area.subWindowList().size(), 2);
        QCOMPARE(area.subWindowList()[1]->windowTitle(), QStringLiteral("Mov1:2"));
        m_questions.clear();
        area.subWindowList()[1]->close();
        QVERIFY(m_questions.isEmpty());
        QCOMPARE(area.subWindowList().size(), 1);
        QCOMPARE(area.subWindowList()[0]->windowTitle(), QStringLiteral("Mov1"));
        m_answer = SaveAnswer::No;
        area.subWindowList()[0]->close();
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(dm.Documents().size(), std::size_t(0));
        // Yes saves first; a save that fails keeps the library open.
        auto* again = static_cast<TextDoc*>(dm.OnFileNew());
        again->SetModifiedFlag(true);
        m_answer = SaveAnswer::Yes;
        // The folder does not exist, so the save chosen by Yes fails. The close must then be given
        // up, or the unsaved changes would be lost.
        dm.promptFileName = [&](bool, const QString&) { return m_tmp.filePath(QStringLiteral("no/such/dir/x")); };
        dm.OnFileClose(again);
        QCOMPARE(dm.Documents().size(), std::size_t(1));
        QVERIFY(again->IsModified());
        QCOMPARE(m_messages.size(), 1);
        dm.promptFileName = [&](bool, const QString&) { return m_tmp.filePath(QStringLiteral("closed")); };
        dm.OnFileClose(again);
        QCOMPARE(dm.Documents().size(), std::size_t(0));
        // The prompt returned "closed"; the save made during the close adds the default extension
        // just as Save As does.
        QVERIFY(QFile::exists(m_tmp.filePath(QStringLiteral("closed.LIB"))));
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(FrameworkTest)
#include "FrameworkTest.moc"
