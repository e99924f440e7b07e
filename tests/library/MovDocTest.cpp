#include "Library.h"
#include "Messages.h"
#include "MovDoc.h"
#include "MovView.h"
#include "Save.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The build defines MOV_TEST_DATA as a string literal, the folder of the sample libraries. It
// carries no trailing slash, hence the slash in each name appended to it.
const QString kData = QStringLiteral(MOV_TEST_DATA);

// Returns raw bytes, so comparisons are exact down to line ends. A file that cannot be opened
// reads as empty.
std::string ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Opening for writing truncates the file, so old content never shows through. As the file is
// rewritten in place, this also plays the part of another program saving over a library.
void WriteAll(const QString& path, std::string_view bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Makes the bytes with the same writer that the document's save is compared against, so expected
// contents follow the format by themselves. BuildSrcEntry() runs after the name is set, because
// the entry is built from the part as it stands.
std::string LibraryOf(const std::vector<std::string>& names)
{
    std::vector<CMovObj> parts(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        parts[i].m_strName = names[i];
        parts[i].BuildSrcEntry();
    }
    return WriteLibrary(parts);
}

// A library of count parts named P0, P1, ...
std::string NumberedLibrary(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("P" + std::to_string(i));
    return LibraryOf(names);
}

std::vector<std::string> Names(const CMovDoc& doc)
{
    std::vector<std::string> names;
    for (const auto& p : doc.GetPartList())
        names.push_back(p->m_strName);
    return names;
}

// Checks the invariants every operation keeps, whatever it did.
void CheckInvariants(const CMovDoc& doc)
{
    const auto& parts = doc.GetPartList();
    // There is a current part exactly when the list is not empty; neither state may occur alone.
    QCOMPARE(doc.GetCurrentPart() == nullptr, parts.empty());
    const int p = doc.LinePitch();
    int marked = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Labels carry absolute positions, so an add, a removal or a new line pitch has to place
        // them again. The third part of a list with pitch 15 belongs at 30.
        QCOMPARE(parts[i]->m_ptLabel.y, static_cast<int>(i) * p);
        if (parts[i]->m_bCurrent) {
            ++marked;
            QCOMPARE(parts[i].get(), doc.GetCurrentPart());
        }
    }
    // Exactly one part carries the mark, and the loop has checked that it is the one
    // GetCurrentPart() returns. A forgotten mark would make two names draw as current.
    QCOMPARE(marked, parts.empty() ? 0 : 1);
    if (!parts.empty())
        QCOMPARE(doc.GetListBottom(), static_cast<int>(parts.size()) * p);
}

std::string CurrentName(const CMovDoc& doc)
{
    return doc.GetCurrentPart() ? doc.GetCurrentPart()->m_strName : std::string("<none>");
}

// Darkest pixel in a row band of a rendered view: black text reaches 0, grey text
// (100, 100, 100) never goes below 100.
int DarkestIn(const QImage& img, int top, int bottom)
{
    // Starting at white means that a band without any text gives 255. The loop bounds are clamped
    // to the image, so a band that reaches past its edge is cut and not read out of range; the
    // bottom row itself is excluded.
    int darkest = 255;
    for (int y = std::max(top, 0); y < std::min(bottom, img.height()); ++y)
        for (int x = 0; x < img.width(); ++x)
            darkest = std::min(darkest, qGray(img.pixel(x, y)));
    return darkest;
}
}

class MovDocTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Filled by the handler from initTestCase() and emptied before each test and each data row, so
    // an exact count proves that a failure was reported once and not twice.
    QStringList m_messages;
    int m_bells = 0;

    // Sets the path before loading, because tests save back to GetPathName(). The caller gets null
    // when the load fails; the warning adds the collected messages to the log, so the reason is
    // visible next to the failed QVERIFY.
    std::unique_ptr<CMovDoc> Open(const QString& path, bool expectOk = true)
    {
        auto doc = std::make_unique<CMovDoc>();
        doc->SetPathName(path);
        const bool ok = doc->OnOpenDocument(path);
        if (ok != expectOk)
            qWarning() << "open of" << path << "gave" << ok << m_messages;
        return ok ? std::move(doc) : nullptr;
    }

    // The file name is more than a detail: the question about lost bytes shows it, and the names
    // proposed for new parts start with it. Calls without a name reuse lib.lib and overwrite what
    // an earlier test left there.
    std::unique_ptr<CMovDoc> OpenBytes(std::string_view bytes, const QString& name = QStringLiteral("lib.lib"))
    {
        const QString path = m_tmp.filePath(name);
        WriteAll(path, bytes);
        return Open(path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        SetErrorMessageHandler([this](const QString& text) { m_messages << text; });
        // The hooks belong to the class and not to one document, so this counter serves every
        // document that the tests create.
        CMovDoc::UiHooks().bell = [this] { ++m_bells; };
    }
    void init() { m_messages.clear(); m_bells = 0; }

    void loadsPartsInFileOrderWithTheLastCurrent()
    {
        auto doc = Open(kData + QStringLiteral("/three.lib"));
        QVERIFY(doc);
        QVERIFY(doc->LinePitch() > 0);
        QCOMPARE(Names(*doc), (std::vector<std::string>{"MOV130-7", "MOV150-10", "MOV275-20"}));
        QCOMPARE(CurrentName(*doc), std::string("MOV275-20"));
        QVERIFY(!doc->IsModified());
        QCOMPARE(doc->GetDocSize(), QSize(800, 9000));
        QVERIFY(doc->OpenStatusText().isEmpty());
        CheckInvariants(*doc);
    }

    void emptyLibraries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A file of no bytes is accepted as an empty library, although any other file without the
        // full header is refused. It opens without a message, and saving it writes the header.
        QTest::newRow("zero-length file") << QByteArray();
        QTest::newRow("header alone") << QByteArray(kLibraryHeader.data(), kLibraryHeader.size());
    }
    void emptyLibraries()
    {
        QFETCH(QByteArray, bytes);
        auto doc = OpenBytes(std::string_view(bytes.constData(), bytes.size()));
        QVERIFY(doc);
        QVERIFY(doc->GetPartList().empty());
        QVERIFY(!doc->GetCurrentPart());
        QVERIFY(!doc->IsModified());
        QVERIFY(m_messages.isEmpty());
        // Saving it gives the header alone.
        const QString out = m_tmp.filePath(QStringLiteral("empty-out.lib"));
        QVERIFY(doc->OnSaveDocument(out));
        QCOMPARE(ReadAll(out), std::string(kLibraryHeader));
    }

    void refusesABadHeader_data()
    {
        // The header takes bytes 0 to 50, so 50 is the last position where a change must be
        // noticed, and a cut to 50 bytes leaves it one short.
        QTest::addColumn<int>("position");  // byte changed; -1: file cut short
        QTest::newRow("first byte") << 0;
        QTest::newRow("version text") << 20;
        QTest::newRow("last byte") << 50;
        QTest::newRow("one byte short") << -1;
    }
    void refusesABadHeader()
    {
        QFETCH(int, position);
        std::string bytes = LibraryOf({"A"});
        // Flipping one bit with XOR is certain to change the byte whatever it was, which writing a
        // fixed value would not guarantee.
        if (position < 0)
            bytes = bytes.substr(0, 50);
        else
            bytes[static_cast<std::size_t>(position)] ^= 0x20;
        const QString path = m_tmp.filePath(QStringLiteral("bad.lib"));
        WriteAll(path, bytes);
        CMovDoc doc;
        QVERIFY(!doc.OnOpenDocument(path));
        QCOMPARE(m_messages, QStringList{QStringLiteral("Unexpected file format.")});
        // A refused file must leave the document empty, with no part of the rejected content in
        // its list.
        QVERIFY(doc.GetPartList().empty());
    }

    // A library whose CRs a line-end conversion took says so, not only that the format is wrong.
    void aLibraryWithLfAloneNamesTheConversion()
    {
        std::string bytes = LibraryOf({"A"});
        std::erase(bytes, '\r');
        const QString path = m_tmp.filePath(QStringLiteral("lf.lib"));
        WriteAll(path, bytes);
        CMovDoc doc;
        QVERIFY(!doc.OnOpenDocument(path));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].startsWith(QStringLiteral("Unexpected file format.")), qPrintable(m_messages[0]));
        QVERIFY2(m_messages[0].contains(QStringLiteral("Its lines end in LF alone")), qPrintable(m_messages[0]));
        QVERIFY(doc.GetPartList().empty());
    }

    void aMissingFileNamesTheFileAndTheReason()
    {
        const QString path = m_tmp.filePath(QStringLiteral("no-such.lib"));
        CMovDoc doc;
        QVERIFY(!doc.OnOpenDocument(path));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains(path), qPrintable(m_messages[0]));
        // The message has to carry the system's reason beside the path, so that a user can tell a
        // missing file from one that may not be read.
        QVERIFY2(m_messages[0].contains(QStringLiteral("No such file")), qPrintable(m_messages[0]));
    }

    void aFolderIsNoLibrary()
    {
        CMovDoc doc;
        QVERIFY(!doc.OnOpenDocument(m_tmp.path()));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains(m_tmp.path()), qPrintable(m_messages[0]));
    }

    void uncleanBlocksOpenAndAreCounted()
    {
        auto doc = Open(kData + QStringLiteral("/unclean.lib"));
        QVERIFY(doc);
        QVERIFY(doc->GetPartList().size() >= 2);
        // A block that was not read cleanly does not stop the load. The parts are kept, and the
        // count goes to the status text and not to the error handler.
        QCOMPARE(doc->OpenStatusText(), QStringLiteral("1 block was not read cleanly."));
        CheckInvariants(*doc);
    }

    // A save that would drop bytes of the opened file asks first, Yes/No.
    void savingALibraryThatLostBytesAsksFirst()
    {
        // The trailing text is 22 characters plus carriage return and line feed, which gives the
        // 24 bytes expected below.
        const std::string bytes = LibraryOf({"A", "B"}) + "notes after the blocks\r\n";
        auto doc = OpenBytes(bytes);
        QVERIFY(doc);
        QCOMPARE(doc->LostBytes(), std::size_t(24));
        QCOMPARE(doc->OpenStatusText(), QStringLiteral("24 bytes of the file did not become part of any part."));

        QStringList asked;
        bool answer = false;
        SetYesNoHandler([&](const QString& text) {
            asked << text;
            return answer;
        });
        // Set by hand so that the refused save has a flag to preserve; opening alone leaves the
        // document unmodified.
        doc->SetModifiedFlag(true);
        // Answering No makes the save return false, with the file byte for byte as it was.
        QVERIFY(!doc->OnSaveDocument(doc->GetPathName()));
        QCOMPARE(ReadAll(doc->GetPathName()), bytes);
        QVERIFY(doc->IsModified());
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith(QStringLiteral("24 bytes of lib.lib did not become part")), qPrintable(asked[0]));

        answer = true;
        // Yes writes the parts alone. The document then matches the file again, so its count of
        // lost bytes no longer applies.
        QVERIFY(doc->OnSaveDocument(doc->GetPathName()));
        QCOMPARE(ReadAll(doc->GetPathName()), LibraryOf({"A", "B"}));
        // The bytes are gone now: the next save has nothing to ask.
        asked.clear();
        QVERIFY(doc->OnSaveDocument(doc->GetPathName()));
        QVERIFY(asked.isEmpty());
        // The handler refers to local variables of this test, so it is taken out before they go
        // out of scope.
        SetYesNoHandler({});
    }

    // A save that changes RON lines written with the old factor (1 % of V2/I2 whatever the
    // bulk share) says how many in the status bar; the next save says nothing.
    void savingOldRonLinesSaysHowMany()
    {
        std::string block = ReadAll(kData + QStringLiteral("/three.lib")).substr(kLibraryHeader.size());
        block = block.substr(0, block.find("**********\r\n") + 12);
        const std::size_t bulk = block.find("Bulk voltage drop = ") + 20;
        block.replace(bulk, 9, "2.00E+001");
        auto doc = OpenBytes(std::string(kLibraryHeader) + block);
        QVERIFY(doc);
        QVERIFY(doc->OnSaveDocument(doc->GetPathName()));
        QVERIFY2(doc->SaveStatusText().startsWith(QStringLiteral("1 part's RON line changed: RON now takes")),
                 qPrintable(doc->SaveStatusText()));
        QVERIFY(doc->OnSaveDocument(doc->GetPathName()));
        QCOMPARE(doc->SaveStatusText(), QString());
    }

    // Parts that will not read back are named once per save, before anything is written.
    void savingPartsThatWillNotReadBackSaysWhich()
    {
        auto doc = OpenBytes(LibraryOf({"good", "a", "b"}));
        QVERIFY(doc);
        // As the dialog would leave them.
        doc->GetPartList()[1]->m_strName = "A.ENDSB";
        doc->GetPartList()[2]->m_strName = "two words";
        QStringList asked;
        bool answer = false;
        SetSaveAnywayHandler([&](const QString& text) {
            asked << text;
            return answer;
        });
        const std::string before = ReadAll(doc->GetPathName());
        QVERIFY(!doc->OnSaveDocument(doc->GetPathName()));
        QCOMPARE(ReadAll(doc->GetPathName()), before);
        // Both parts are named in one question. A question for each part would ask the user twice
        // about the same save.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith(QStringLiteral("These 2 parts will not read back")), qPrintable(asked[0]));
        QVERIFY2(asked[0].contains(QStringLiteral("A.ENDSB - name: holds \".ENDS\"")), qPrintable(asked[0]));
        QVERIFY(asked[0].contains(QStringLiteral("two words - name: holds white space")));
        QVERIFY(!asked[0].contains(QStringLiteral("good")));

        answer = true;
        asked.clear();
        QVERIFY(doc->OnSaveDocument(doc->GetPathName()));
        // Agreeing once is not remembered: the names are still unsuitable, so the next save asks
        // again, and again just once.
        QCOMPARE(asked.size(), 1);
        // Written so that it reads back as one part each.
        std::vector<CMovObj> parts;
        ReadLibrary(ReadAll(doc->GetPathName()), parts);
        QCOMPARE(parts.size(), std::size_t(3));
        // The writer puts the end marker inside the name in lower case, so the reader does not
        // take it for the end of the block. The name comes back slightly changed, but the library
        // still splits into three parts.
        QCOMPARE(parts[1].m_strName, std::string("A.endsB"));
        SetSaveAnywayHandler({});
    }

    void saveWritesWhatTheModelWritesAndRoundTrips()
    {
        const QString source = kData + QStringLiteral("/three.lib");
        auto doc = Open(source);
        QVERIFY(doc);
        doc->SetModifiedFlag(true);
        const QString out = m_tmp.filePath(QStringLiteral("saved.lib"));
        QVERIFY(doc->OnSaveDocument(out));
        QVERIFY(!doc->IsModified());
        std::vector<CMovObj> parts;
        // Two separate checks: the saved file equals what the writer makes of the parsed source,
        // and it equals the source itself. The second holds because three.lib is already in the
        // form that the writer produces.
        ReadLibrary(ReadAll(source), parts);
        QCOMPARE(ReadAll(out), WriteLibrary(parts));
        QCOMPARE(ReadAll(out), ReadAll(source));
    }

    // Part > Ratings...: the current part takes the dialog's ratings, the library is
    // modified, and the save writes them and reads them back; Cancel changes nothing.
    void ratingsOfTheCurrentPartAreSavedAndReadBack()
    {
        auto doc = Open(kData + QStringLiteral("/three.lib"));
        QVERIFY(doc);
        CMovDoc::UiHooks().editRatings = [](CMovObj&) { return false; };
        doc->OnPartRatings();
        QVERIFY(!doc->IsModified());
        CMovDoc::UiHooks().editRatings = [](CMovObj& part) {
            part.m_dImax = 4500;
            part.m_dVrms = 275;
            return true;
        };
        doc->OnPartRatings();
        CMovDoc::UiHooks().editRatings = {};
        QVERIFY(doc->IsModified());
        const QString out = m_tmp.filePath(QStringLiteral("rated.lib"));
        QVERIFY(doc->OnSaveDocument(out));
        const std::string bytes = ReadAll(out);
        QVERIFY(bytes.find("* Rating Vrms = 2.75E+002 V\r\n* Rating Imax 8/20us = 4.50E+003 A\r\n") != std::string::npos);
        auto again = Open(out);
        QVERIFY(again);
        QCOMPARE(again->GetPartList().size(), std::size_t(3));
        QCOMPARE(again->GetCurrentPart()->m_dImax, std::optional<double>(4500));
        QVERIFY(!again->GetPartList().front()->m_dImax);
    }

    void aFailedSaveKeepsTheOldFileAndTheModifiedFlag()
    {
        auto doc = Open(kData + QStringLiteral("/three.lib"));
        QVERIFY(doc);
        // A real change, so that there is a modified flag for the failed save to preserve.
        doc->OnPartRemove();
        QVERIFY(doc->IsModified());
        // A target whose folder has no write bits: the temporary cannot be made there, not
        // even by root.
        QDir().mkpath(m_tmp.filePath(QStringLiteral("ro")));
        const QString target = m_tmp.filePath(QStringLiteral("ro/kept.lib"));
        WriteAll(target, "old bytes");
        // Read and search rights stay, so the old file can still be reached; without write
        // permission no new file can be created beside it.
        QFile::setPermissions(m_tmp.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(!doc->OnSaveDocument(target));
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave a
        // folder that the temporary directory cannot empty.
        QFile::setPermissions(m_tmp.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(ReadAll(target), std::string("old bytes"));
        QVERIFY(doc->IsModified());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].startsWith(QStringLiteral("Cannot save")));
        // The old file must be the only one there: a failed save leaves no half-written temporary
        // behind.
        QCOMPARE(QDir(m_tmp.filePath(QStringLiteral("ro"))).entryList(QDir::Files), QStringList{QStringLiteral("kept.lib")});
    }

    // Someone else saved the file meanwhile: the save asks, and No keeps their bytes.
    void aSaveAsksBeforeOverwritingAFileChangedOnDisk()
    {
        auto doc = OpenBytes(LibraryOf({"MINE"}), QStringLiteral("shared.lib"));
        QVERIFY(doc);
        const QString path = doc->GetPathName();
        int asked = 0;
        bool answer = false;
        // Agrees only when the path shown is the right one, so a question about a wrong file would
        // make the later save fail the test.
        CMovDoc::UiHooks().confirmOverwriteChanged = [&](const QString& shown) {
            ++asked;
            return shown == path && answer;
        };
        QVERIFY(doc->OnSaveDocument(path));
        QCOMPARE(asked, 0);

        // Touched, or saved again with the same bytes: nothing to ask.
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) == 0);
        QVERIFY(doc->OnSaveDocument(path));
        QCOMPARE(asked, 0);

        const std::string theirs = LibraryOf({"THEIRS", "MORE"});
        WriteAll(path, theirs);
        doc->SetModifiedFlag(true);
        QVERIFY(!doc->OnSaveDocument(path));
        QCOMPARE(asked, 1);
        QCOMPARE(ReadAll(path), theirs);
        QVERIFY(doc->IsModified());
        // Saying No is the user's choice and not an error, so nothing goes to the message handler.
        QVERIFY(m_messages.isEmpty());

        answer = true;
        QVERIFY(doc->OnSaveDocument(path));
        QCOMPARE(asked, 2);
        QCOMPARE(ReadAll(path), LibraryOf({"MINE"}));
        // The overwrite makes the document's own bytes the new state to compare with. If the
        // earlier state were kept, this save would ask a third time.
        QVERIFY(doc->OnSaveDocument(path));
        QCOMPARE(asked, 2);
    }

    // The save takes the library's lock, as movlib does: it waits for the holder, another
    // writer (an open file description write lock on a descriptor opened for writing).
    void aSaveWaitsForTheLibraryLock()
    {
        auto doc = OpenBytes(LibraryOf({"MINE"}), QStringLiteral("locked.lib"));
        QVERIFY(doc);
        const QString path = doc->GetPathName();
        // Removing the only part makes the bytes to be saved differ from those on disk, so the
        // test can tell whether the save wrote before or after the lock was released.
        doc->OnPartRemove();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        // The zeroed start and length cover the whole file, and the zeroed process id is required
        // for locks of this kind.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // An open file description lock belongs to the descriptor's open file and not to the
        // process, so it blocks the save even though both run in this process. A classic record
        // lock would not: it never conflicts within one process, and it would be dropped as soon
        // as ReadAll() closed its own descriptor on the same file.
        QVERIFY(::fcntl(fd, F_OFD_SETLK, &lock) == 0);
        std::string whileHeld;
        // Holds the lock for 300 ms while the main thread saves, then reads the file and closes
        // the descriptor, which releases the lock. Reading before closing matters: afterwards the
        // save may already have replaced the content.
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            whileHeld = ReadAll(path);
            ::close(fd);
        });
        QVERIFY(doc->OnSaveDocument(path));
        // whileHeld is written by the other thread, so it may be read only after the join.
        holder.join();
        QCOMPARE(whileHeld, LibraryOf({"MINE"}));
        QCOMPARE(ReadAll(path), LibraryOf({}));
    }

    void selectAtFollowsTheBandRules_data()
    {
        QTest::addColumn<int>("current");  // index made current first
        QTest::addColumn<int>("y");        // in pitches, times 2 (odd: middle of a line)
        QTest::addColumn<int>("expected");
        QTest::newRow("border, first current stays") << 0 << 2 << 0;
        QTest::newRow("border, second current stays") << 1 << 2 << 1;
        QTest::newRow("border, third current: later band wins") << 2 << 2 << 1;
        QTest::newRow("middle of first line") << 2 << 1 << 0;
        QTest::newRow("bottom edge of the list") << 0 << 6 << 2;
        QTest::newRow("top edge") << 2 << 0 << 0;
    }
    void selectAtFollowsTheBandRules()
    {
        QFETCH(int, current);
        QFETCH(int, y);
        QFETCH(int, expected);
        auto doc = OpenBytes(LibraryOf({"A", "B", "C"}));
        QVERIFY(doc);
        doc->OnPartFirst();
        for (int i = 0; i < current; ++i)
            doc->SelectNext();
        const int p = doc->LinePitch();
        // The x of 500 lies far to the right of the short names, since the whole width of a line
        // selects it. Halving after the multiplication keeps borders exact: with pitch 15, y = 2
        // gives 15 and y = 1 gives 7.
        doc->SelectAt(QPoint(500, y * p / 2));
        QCOMPARE(doc->GetCurrentPart(), doc->GetPartList()[static_cast<std::size_t>(expected)].get());
        CheckInvariants(*doc);
    }

    void steppingStopsAtTheEnds()
    {
        auto doc = OpenBytes(LibraryOf({"A", "B"}));
        QVERIFY(doc);
        // The last part is already current after loading, so this step must change nothing. The
        // second SelectPrevious() below tests the same at the top.
        doc->SelectNext();
        QCOMPARE(CurrentName(*doc), std::string("B"));
        doc->SelectPrevious();
        doc->SelectPrevious();
        QCOMPARE(CurrentName(*doc), std::string("A"));
        doc->OnPartLast();
        QCOMPARE(CurrentName(*doc), std::string("B"));
        doc->OnPartFirst();
        doc->OnPartFirst();
        QCOMPARE(CurrentName(*doc), std::string("A"));
        CheckInvariants(*doc);
        // Moving the selection is no change to the library and must not lead to a save question on
        // closing.
        QVERIFY(!doc->IsModified());
    }

    // After a removal the part before takes over, and only when there is none does the one after.
    // Removing B from A, B, C makes A current, while removing A makes B current.
    void removeTakesTheNeighbourBeforeElseAfter_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("current");
        QTest::newRow("first") << 0 << QStringList{"B", "C"} << "B";
        QTest::newRow("middle") << 1 << QStringList{"A", "C"} << "A";
        QTest::newRow("last") << 2 << QStringList{"A", "B"} << "B";
    }
    void removeTakesTheNeighbourBeforeElseAfter()
    {
        QFETCH(int, removed);
        QFETCH(QStringList, left);
        QFETCH(QString, current);
        auto doc = OpenBytes(LibraryOf({"A", "B", "C"}));
        QVERIFY(doc);
        doc->OnPartFirst();
        for (int i = 0; i < removed; ++i)
            doc->OnPartNext();
        doc->OnPartRemove();
        QStringList names;
        for (const std::string& n : Names(*doc))
            names << QString::fromStdString(n);
        QCOMPARE(names, left);
        QCOMPARE(CurrentName(*doc), current.toStdString());
        QVERIFY(doc->IsModified());
        CheckInvariants(*doc);
    }

    void removingTheOnlyPartEmptiesTheLibrary()
    {
        auto doc = OpenBytes(LibraryOf({"A"}));
        QVERIFY(doc);
        doc->OnPartRemove();
        QVERIFY(doc->GetPartList().empty());
        QVERIFY(!doc->GetCurrentPart());
        // With no parts left, the commands that need one are reported as unavailable.
        QVERIFY(!doc->OnUpdateNeedsParts());
        QVERIFY(doc->IsModified());
        doc->OnPartRemove();  // nothing left: nothing happens
        QVERIFY(doc->GetPartList().empty());
    }

    // "abc" occurs at index 1 and again at 3 while index 2 is current, and index 1 is expected:
    // the search runs from the top of the list and not onward from the current part. A miss keeps
    // the current part and rings the bell once.
    void findMatchesTheWholeNameExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");  // index of the current part after Find
        QTest::addColumn<int>("bells");
        // Parts: ABC, abc, x, abc, "" ; "x" is current before each Find.
        QTest::newRow("lower case") << "abc" << 1 << 0;
        QTest::newRow("upper case") << "ABC" << 0 << 0;
        QTest::newRow("a prefix is no match") << "ab" << 2 << 1;
        QTest::newRow("longer text is no match") << "abcd" << 2 << 1;
        QTest::newRow("the current part itself") << "x" << 2 << 0;
        QTest::newRow("empty text finds the empty name") << "" << 4 << 0;
    }
    void findMatchesTheWholeNameExactly()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(int, bells);
        auto doc = OpenBytes(LibraryOf({"ABC", "abc", "x", "abc", "y"}));
        QVERIFY(doc);
        // An empty name cannot come from a file; give the last part one directly.
        doc->GetPartList()[4]->m_strName.clear();
        doc->OnPartFirst();
        doc->OnPartNext();
        doc->OnPartNext();
        // An optional that holds an empty string is a search for the empty name; an optional
        // without a value means that the dialog was cancelled.
        CMovDoc::UiHooks().runFindDialog = [&] { return std::optional<std::string>(text.toStdString()); };
        doc->OnFindPart();
        QCOMPARE(doc->GetCurrentPart(), doc->GetPartList()[static_cast<std::size_t>(expected)].get());
        QCOMPARE(m_bells, bells);
        QVERIFY(!doc->IsModified());
        CheckInvariants(*doc);
    }

    void findCancelledChangesNothing()
    {
        auto doc = OpenBytes(LibraryOf({"A", "B"}));
        QVERIFY(doc);
        CMovDoc::UiHooks().runFindDialog = [] { return std::optional<std::string>(); };
        doc->OnFindPart();
        QCOMPARE(CurrentName(*doc), std::string("B"));
        // Cancelling is not a failed search, so the bell stays silent.
        QCOMPARE(m_bells, 0);
    }

    void addAppendsOnOkOnly()
    {
        CMovDoc doc;
        doc.SetTitle(QStringLiteral("PARTS.LIB"));
        QVERIFY(doc.OnNewDocument());
        // No view takes part here, so the test measures the line itself. Label positions are
        // multiples of the pitch, and it has to be known before a part is added.
        doc.MeasureLine(nullptr);
        std::string proposed;
        CMovDoc::UiHooks().runPartDialog = [&](CMovObj& part) {
            proposed = part.m_strName;
            return false;
        };
        doc.OnPartAdd();
        // The proposal is the title without its extension, an underscore and the number of parts
        // plus one. The cancelled add uses up no number, so the next proposal is PARTS_1 again.
        QCOMPARE(proposed, std::string("PARTS_1"));
        QVERIFY(doc.GetPartList().empty());
        QVERIFY(!doc.IsModified());

        CMovDoc::UiHooks().runPartDialog = [&](CMovObj& part) {
            proposed = part.m_strName;
            // Renaming shows that the number follows the count of parts and not the names in use:
            // PARTS_1 is still free when PARTS_2 is proposed.
            part.m_strName += "x";
            return true;
        };
        doc.OnPartAdd();
        doc.OnPartAdd();
        QCOMPARE(proposed, std::string("PARTS_2"));
        QCOMPARE(Names(doc), (std::vector<std::string>{"PARTS_1x", "PARTS_2x"}));
        QCOMPARE(CurrentName(doc), std::string("PARTS_2x"));
        QVERIFY(doc.IsModified());
        QVERIFY(doc.OnUpdateNeedsParts());
        CheckInvariants(doc);
    }

    void editMarksModifiedOnOkOnly()
    {
        auto doc = OpenBytes(LibraryOf({"A", "B"}));
        QVERIFY(doc);
        CMovDoc::UiHooks().editPart = [](CMovObj& part) {
            part.m_strName = "changed-but-cancelled";  // a real Edit keeps its copy; this checks the flag
            return false;
        };
        // The hook's return value alone decides about the flag: false leaves the document
        // unmodified, true marks it.
        doc->OnPartEdit();
        QVERIFY(!doc->IsModified());
        CMovDoc::UiHooks().editPart = [](CMovObj& part) {
            part.m_strName = "B2";
            return true;
        };
        doc->OnPartEdit();
        QVERIFY(doc->IsModified());
        QCOMPARE(CurrentName(*doc), std::string("B2"));
    }

    void editRepaintsEveryViewAfterOkOnly()
    {
        auto doc = OpenBytes(LibraryOf({"A", "B"}));
        QVERIFY(doc);
        // Attached after the load, so signals sent while opening are not counted.
        QSignalSpy repaints(doc.get(), &CDocument::contentsChanged);
        CMovDoc::UiHooks().editPart = [](CMovObj&) { return false; };
        doc->OnPartEdit();
        QCOMPARE(repaints.count(), 0);
        CMovDoc::UiHooks().editPart = [](CMovObj& part) {
            part.m_strName = "B2";
            return true;
        };
        doc->OnPartEdit();
        // One accepted edit sends the signal exactly once, however many views listen.
        QCOMPARE(repaints.count(), 1);
    }

    // The view

    void viewDrawsTheCurrentNameBlackAndTheOthersGrey()
    {
        // The names are identical, so any difference between the rows comes from the colour. Broad
        // letters give strokes wide enough to reach the full text colour.
        auto doc = OpenBytes(LibraryOf({"MMMMMMMM", "MMMMMMMM", "MMMMMMMM"}));
        QVERIFY(doc);
        doc->OnPartFirst();
        doc->OnPartNext();
        CMovView view(*doc);
        view.resize(300, 200);
        view.OnInitialUpdate();
        const QImage img = view.viewport()->grab().toImage();
        const int p = doc->LinePitch();
        QCOMPARE(DarkestIn(img, 0, p), 100);
        // The limit lies between the two colours: smoothing may keep black text a little above 0,
        // while grey text never gets below 100.
        QVERIFY(DarkestIn(img, p, 2 * p) < 60);
        QCOMPARE(DarkestIn(img, 2 * p, 3 * p), 100);
        QCOMPARE(DarkestIn(img, 3 * p, img.height()), 255);
    }

    void viewShowsNoModelsFoundWhenEmpty()
    {
        CMovDoc doc;
        QVERIFY(doc.OnNewDocument());
        CMovView view(doc);
        view.resize(300, 200);
        // Needed before drawing or reading the pitch, as the view sets itself up from its document
        // here.
        view.OnInitialUpdate();
        const QImage img = view.viewport()->grab().toImage();
        const int p = doc.LinePitch();
        // The notice takes the place of the first line and is drawn black like a current name;
        // everything beneath it stays white.
        QVERIFY(DarkestIn(img, 0, p) < 60);
        QCOMPARE(DarkestIn(img, p, img.height()), 255);
        // Keys and clicks that need a part do nothing.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Up, Qt::Key_Down, Qt::Key_Delete})
            QTest::keyClick(&view, key);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 2));
        QVERIFY(doc.GetPartList().empty());
        QVERIFY(!doc.IsModified());
    }

    void viewDrawsOnlyVisibleLinesWithTheSamePicture()
    {
        std::vector<std::string> names;
        for (int i = 0; i < 400; ++i)
            names.push_back("PART" + std::to_string(i));
        auto doc = OpenBytes(LibraryOf(names));
        QVERIFY(doc);
        doc->OnPartFirst();
        // Makes part 137 current, six lines below the top line of the scroll position used next,
        // so the picture holds both grey names and a black one.
        for (int i = 0; i < 137; ++i)
            doc->SelectNext();
        CMovView view(*doc);
        view.resize(300, 240);
        view.OnInitialUpdate();
        view.show();
        // The extra 7 pixels cut the top line, which catches a calculation of the visible range
        // that skips partly visible lines.
        view.ScrollToPosition(QPoint(0, 131 * doc->LinePitch() + 7));
        const QImage shown = view.viewport()->grab().toImage();
        // The same picture drawn with every part.
        QImage all(shown.size(), QImage::Format_ARGB32);
        // Background, font and offset must equal those of the view, or the two images would differ
        // for reasons unrelated to which lines were drawn.
        all.fill(view.viewport()->palette().color(QPalette::Base));
        QPainter dc(&all);
        dc.setFont(ListFont());
        dc.translate(-view.GetScrollPosition());
        for (const auto& part : doc->GetPartList())
            part->Draw(dc);
        dc.end();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), all);
    }

    void scrollAreaIsFixed()
    {
        auto doc = OpenBytes(LibraryOf({"A"}));
        QVERIFY(doc);
        CMovView view(*doc);
        view.resize(400, 300);
        view.OnInitialUpdate();
        view.show();
        // One part needs only one line, but the area keeps its least size of 800 by 9000. Page and
        // line steps are a tenth and a hundredth of that.
        QCOMPARE(view.GetTotalSize(), QSize(800, 9000));
        QCOMPARE(view.GetPageSize(), QSize(80, 900));
        QCOMPARE(view.GetLineStep(), QSize(8, 90));
        QCOMPARE(view.verticalScrollBar()->maximum(), 9000 - view.viewport()->height());
        QCOMPARE(view.verticalScrollBar()->singleStep(), 90);
        QCOMPARE(view.verticalScrollBar()->pageStep(), 900);
        // Paging keys neither scroll nor select.
        for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_PageUp})
            QTest::keyClick(&view, key);
        QCOMPARE(view.GetScrollPosition(), QPoint(0, 0));
    }

    void aLongLibraryScrollsToItsLastLineAndMovesRevealTheCurrentPart()
    {
        auto doc = OpenBytes(NumberedLibrary(2000));
        QVERIFY(doc);
        CMovView view(*doc);
        view.resize(300, 200);
        view.OnInitialUpdate();
        view.show();
        const int p = doc->LinePitch();
        const int h = view.viewport()->height();
        // Makes sure that the list really is longer than the least height; otherwise the checks
        // below would pass without the area having grown.
        QVERIFY(2000 * p > 9000);
        QCOMPARE(view.GetTotalSize(), QSize(800, 2000 * p));
        QCOMPARE(view.verticalScrollBar()->maximum(), 2000 * p - h);
        // The line step remains 90 although the area is now taller, so a click on a scroll arrow
        // moves equally far in every library.
        QCOMPARE(view.GetLineStep(), QSize(8, 90));

        // The whole line has to lie inside the viewport; a line that is cut at the top or bottom
        // does not count as shown.
        auto lineShown = [&](int index) {
            const int top = view.GetScrollPosition().y();
            return index * p >= top && (index + 1) * p <= top + h;
        };
        struct Move {
            const char* what;
            std::function<void()> act;
            int index;
        };
        CMovDoc::UiHooks().runFindDialog = [] { return std::optional<std::string>("P1500"); };
        // The order matters, since each move starts where the one before it ended: Last goes to
        // 1999, the Up key from there to 1998, Find to 1500, and Previous and Next step around
        // that.
        const Move moves[] = {
            {"First", [&] { doc->OnPartFirst(); }, 0},
            {"Last", [&] { doc->OnPartLast(); }, 1999},
            {"Up key", [&] { QTest::keyClick(&view, Qt::Key_Up); }, 1998},
            {"Find", [&] { doc->OnFindPart(); }, 1500},
            {"Previous", [&] { doc->OnPartPrevious(); }, 1499},
            {"Next", [&] { doc->OnPartNext(); }, 1500},
        };
        for (const Move& move : moves) {
            move.act();
            QCOMPARE(CurrentName(*doc), "P" + std::to_string(move.index));
            QVERIFY2(lineShown(move.index), move.what);
        }
        // A step within sight does not scroll.
        const QPoint before = view.GetScrollPosition();
        doc->OnPartNext();
        QVERIFY(lineShown(1501));
        QCOMPARE(view.GetScrollPosition(), before);

        // Removing parts shrinks the area back, never below the least size.
        for (int i = 0; i < 1990; ++i)
            doc->OnPartRemove();
        // Ten parts remain, much shorter than 9000 pixels, so the least height applies again.
        QCOMPARE(view.GetTotalSize(), QSize(800, 9000));
    }

    void anotherPitchKeepsTheLinesInOrder()
    {
        auto doc = OpenBytes(LibraryOf({"A", "B", "C"}));
        QVERIFY(doc);
        QImage big(10, 10, QImage::Format_ARGB32);
        // Three times the dots per metre stands for a denser device such as a printer, on which
        // the same font measures taller. The labels already placed have to follow the new pitch.
        big.setDotsPerMeterX(big.dotsPerMeterX() * 3);
        big.setDotsPerMeterY(big.dotsPerMeterY() * 3);
        doc->MeasureLine(&big);
        CheckInvariants(*doc);
        CMovDoc::UiHooks().runPartDialog = [](CMovObj&) { return true; };
        // Going back to the default measure and then adding a part shows that old and new labels
        // use one pitch; a mixture would leave gaps or overlaps in the list.
        doc->MeasureLine(nullptr);
        doc->OnPartAdd();
        CheckInvariants(*doc);
    }

    void clicksSelectByBandWithScrollOffsets()
    {
        auto doc = OpenBytes(NumberedLibrary(40));
        QVERIFY(doc);
        CMovView view(*doc);
        view.resize(300, 200);
        view.OnInitialUpdate();
        view.show();
        const int p = doc->LinePitch();
        // Makes a part far from the first two lines current, so that neither owns their shared
        // border. Moving also scrolls the view, hence the scroll back to the top before the click.
        doc->OnPartLast();
        view.ScrollToPosition(QPoint(0, 0));
        // The shared border of the first two lines: the later one when neither is current.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(250, p));
        QCOMPARE(CurrentName(*doc), std::string("P1"));
        // Scrolled down by ten pitches: the middle of the top line is the eleventh part.
        view.ScrollToPosition(QPoint(0, 10 * p));
        // The click lies at 10 * p + p / 2 in the document, inside the band of index 10.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, p / 2));
        QCOMPARE(CurrentName(*doc), std::string("P10"));
        // Below the last line: no change.
        view.ScrollToPosition(QPoint(0, 0));
        doc->OnPartFirst();
        // The window begins 10 pixels above the end of the list, so a click at 50 lands 40 pixels
        // below the last line. The scroll comes after OnPartFirst(), because that call may scroll
        // the view itself.
        view.ScrollToPosition(QPoint(0, 40 * p - 10));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 50));
        QCOMPARE(CurrentName(*doc), std::string("P0"));
        QVERIFY(!doc->IsModified());
    }

    void keysStepAddEditAndRemove()
    {
        auto doc = OpenBytes(LibraryOf({"A", "B", "C"}));
        QVERIFY(doc);
        CMovView view(*doc);
        view.OnInitialUpdate();
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(CurrentName(*doc), std::string("C"));
        QTest::keyClick(&view, Qt::Key_Up);
        QTest::keyClick(&view, Qt::Key_Up);
        // One step more than needed: from C two steps reach A, and the third must stay there.
        QTest::keyClick(&view, Qt::Key_Up);
        QCOMPARE(CurrentName(*doc), std::string("A"));
        QVERIFY(!doc->IsModified());

        int edits = 0;
        // The comma expression counts the call and returns false, so each edit looks cancelled and
        // the document has to stay unmodified.
        CMovDoc::UiHooks().editPart = [&](CMovObj&) { return ++edits, false; };
        QTest::keyClick(&view, Qt::Key_Return);
        QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(edits, 2);
        QVERIFY(!doc->IsModified());

        CMovDoc::UiHooks().runPartDialog = [](CMovObj&) { return true; };
        QTest::keyClick(&view, Qt::Key_Insert);
        // The file is lib.lib and holds three parts, so the fourth is proposed as lib_4. The hook
        // accepts it unchanged.
        QCOMPARE(CurrentName(*doc), std::string("lib_4"));
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(CurrentName(*doc), std::string("C"));
        QCOMPARE(doc->GetPartList().size(), std::size_t(3));
        CheckInvariants(*doc);

        // Shift and Ctrl do not change what a key does; the accelerators of Cut, Copy and
        // Paste do nothing here.
        QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(CurrentName(*doc), std::string("B"));
        QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(CurrentName(*doc), std::string("C"));
        QTest::keyClick(&view, Qt::Key_Insert, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Insert, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(doc->GetPartList().size(), std::size_t(3));
        // Alt is the exception among the modifiers: the key is not taken as a step, and C stays
        // current.
        QTest::keyClick(&view, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(CurrentName(*doc), std::string("C"));
    }

    void doubleClickSelectsThenEdits()
    {
        auto doc = OpenBytes(LibraryOf({"A", "B", "C"}));
        QVERIFY(doc);
        CMovView view(*doc);
        view.resize(300, 200);
        view.OnInitialUpdate();
        view.show();
        std::string edited;
        CMovDoc::UiHooks().editPart = [&](CMovObj& part) {
            edited = part.m_strName;
            return false;
        };
        const int p = doc->LinePitch();
        // The point is the middle of the second line while C is current. The edit must see B, so
        // the selection has to change before the edit starts.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, p + p / 2));
        QCOMPARE(edited, std::string("B"));
        QCOMPARE(CurrentName(*doc), std::string("B"));
        QVERIFY(!doc->IsModified());
        CMovDoc::UiHooks().editPart = [](CMovObj&) { return true; };
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, p / 2));
        QCOMPARE(CurrentName(*doc), std::string("A"));
        QVERIFY(doc->IsModified());
    }

    void twoViewsShowEveryChange()
    {
        auto doc = OpenBytes(LibraryOf({"MMMMMM", "MMMMMM"}));
        QVERIFY(doc);
        // Both views are attached to the same document, so a key pressed in one must reach the
        // other through the document.
        CMovView first(*doc), second(*doc);
        for (CMovView* v : {&first, &second}) {
            v->resize(200, 100);
            v->OnInitialUpdate();
            v->show();
        }
        QCOMPARE(doc->Views().size(), std::size_t(2));
        QTest::keyClick(&first, Qt::Key_Up);
        // Lets the event loop run, so that repaints scheduled by the key press are delivered
        // before the second view is examined.
        QTest::qWait(20);
        const int p = doc->LinePitch();
        const QImage img = second.viewport()->grab().toImage();
        QVERIFY(DarkestIn(img, 0, p) < 60);
        QCOMPARE(DarkestIn(img, p, 2 * p), 100);
    }

    void aPrintCarriesTheTitleAndAFailedOneSaysWhy()
    {
        auto doc = OpenBytes(LibraryOf({"A", "B"}), QStringLiteral("TITLED.LIB"));
        QVERIFY(doc);
        CMovView view(*doc);
        view.OnInitialUpdate();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = m_tmp.filePath(QStringLiteral("titled.pdf"));
        printer.setOutputFileName(pdf);
        QVERIFY(view.PrintList(printer));
        // The title is read back from the finished PDF by an outside tool, so the check covers
        // what was written and not just what was set on the printer.
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(30000));
        const QString meta = QString::fromLatin1(info.readAllStandardOutput());
        QVERIFY2(meta.contains(QRegularExpression(QStringLiteral("Title:\\s+TITLED.LIB\\n"))), qPrintable(meta));

        // The folder does not exist, so the PDF cannot be created. PrintList() must return false
        // and put the path into the text it fills through the pointer.
        const QString nowhere = m_tmp.filePath(QStringLiteral("no-such-folder/list.pdf"));
        printer.setOutputFileName(nowhere);
        QString why;
        QVERIFY(!view.PrintList(printer, &why));
        QVERIFY2(why.contains(nowhere), qPrintable(why));
    }

    // Print to File is saved as a library is: a FIFO nobody reads is given up on, and, for
    // root, another user's link in a shared folder is not followed.
    void printToFileIsSavedAsALibraryIs()
    {
        auto doc = OpenBytes(LibraryOf({"A"}), QStringLiteral("SAVED.LIB"));
        QVERIFY(doc);
        CMovView view(*doc);
        view.OnInitialUpdate();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString fifo = m_tmp.filePath(QStringLiteral("fifo.pdf"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        printer.setOutputFileName(fifo);
        SetFifoReaderWait(std::chrono::milliseconds(200));
        QString why;
        QVERIFY(!view.PrintList(printer, &why));
        SetFifoReaderWait(std::chrono::seconds(10));
        QVERIFY2(why.contains(QStringLiteral("No program reads the FIFO")), qPrintable(why));
        QCOMPARE(printer.outputFileName(), fifo);

        if (::geteuid() != 0)
            return;
        QDir(m_tmp.path()).mkdir(QStringLiteral("sticky"));
        const QString sticky = m_tmp.filePath(QStringLiteral("sticky"));
        QCOMPARE(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
        const QString mine = m_tmp.filePath(QStringLiteral("mine.pdf"));
        QVERIFY(QFile(mine).open(QIODevice::WriteOnly));
        const QString link = sticky + QStringLiteral("/theirs.pdf");
        QVERIFY(QFile::link(mine, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
        printer.setOutputFileName(link);
        QVERIFY(!view.PrintList(printer, &why));
        QVERIFY2(why.contains(QStringLiteral("Refused to follow the symbolic link")), qPrintable(why));
        QCOMPARE(QFileInfo(mine).size(), 0);
    }

    void printsEveryNameLegiblyOnAsManyPagesAsNeeded_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one page") << 3;
        QTest::newRow("several pages") << 150;
    }
    void printsEveryNameLegiblyOnAsManyPagesAsNeeded()
    {
        QFETCH(int, count);
        std::vector<std::string> names;
        // Gives names such as V100LA0 and V101LA1, all different and in a known order, so a lost,
        // doubled or swapped line shows up in the comparison.
        for (int i = 0; i < count; ++i)
            names.push_back("V" + std::to_string(100 + i) + "LA" + std::to_string(i));
        auto doc = OpenBytes(LibraryOf(names));
        QVERIFY(doc);
        CMovView view(*doc);
        view.OnInitialUpdate();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = m_tmp.filePath(QStringLiteral("list.pdf"));
        printer.setOutputFileName(pdf);
        view.PrintList(printer);
        // A missing tool is a failure and not a skip, so the printed output can never go unchecked
        // without notice.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QFAIL("pdftotext (Debian package poppler-utils) reads the printed PDF; install it");
        QProcess text;
        // The layout option keeps each printed line on a line of its own, and the final dash sends
        // the text to standard output.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        // The text is split at form feeds as well as line ends, because the tool puts a form feed
        // between pages; otherwise the first name of a new page would carry one.
        const QStringList lines = QString::fromLatin1(text.readAllStandardOutput())
                                      .split(QRegularExpression(QStringLiteral("[\\n\\f]")), Qt::SkipEmptyParts);
        QStringList printed;
        for (const QString& l : lines)
            if (!l.trimmed().isEmpty())
                printed << l.trimmed();
        QStringList expected;
        for (const std::string& n : names)
            expected << QString::fromStdString(n);
        // One name per line, in order, none lost or run together.
        QCOMPARE(printed, expected);
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(30000));
        // The line end in the pattern matters: without it, "Pages: 1" would also match 10 or more
        // pages.
        const bool severalPages = !QString::fromLatin1(info.readAllStandardOutput()).contains(
            QRegularExpression(QStringLiteral("Pages:\\s+1\\n")));
        // The limit of 100 only separates the two rows, 3 and 150 names; it is not the number of
        // names that fit on a page.
        QCOMPARE(severalPages, count > 100);
    }
};

// Supplies main() with the application object for the views. The moc file has to be included here
// because the test class with Q_OBJECT is declared in this source file.
QTEST_MAIN(MovDocTest)
#include "MovDocTest.moc"
