#include "MovDoc.h"

#include "SimulatorName.h"

#include "AppHooks.h"
#include "Latin1.h"
#include "FlavourMark.h"
#include "Library.h"
#include "ListLine.h"
#include "Messages.h"
#include "ReadBack.h"

#include <QStringList>
#include <QWidget>
#include <algorithm>

CMovDoc::CMovDoc() = default;

CMovDoc::~CMovDoc() { FreeParts(); }

// Empty until the program puts its dialogs in: this folder knows no dialog.
CMovDoc::Ui& CMovDoc::UiHooks()
{
    static Ui ui;
    return ui;
}

bool CMovDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return false;
    InitDocSize();
    return true;
}

bool CMovDoc::OnOpenDocument(const QString& path)
{
    if (!CDocument::OnOpenDocument(path))
        return false;
    InitDocSize();
    return true;
}

void CMovDoc::OnCloseDocument()
{
    FreeParts();
    CDocument::OnCloseDocument();
}

// Runs on close and again from the destructor; the second run finds an empty list and changes
// nothing.
void CMovDoc::FreeParts()
{
    m_nCurrent = kNoPart;
    m_partList.clear();
}

void CMovDoc::Serialize(CArchive& ar)
{
    std::string& bytes = ar.Bytes();
    if (ar.IsStoring()) {
        // The framework hands an empty buffer; the library's own writer fills it.
        m_nOldRonParts = OldRonParts(m_partList);
        bytes = WriteLibrary(m_partList);
        return;
    }
    const LibraryReadResult result = ReadLibrary(bytes, [this](std::unique_ptr<CMovObj> part) {
        if (!HasCurrent())
            MeasureLine(AppMainWindow());
        AppendPart(std::move(part));
        SelectNext();
    });
    if (!result.headerOk) {
        if (const std::string why = HeaderRefusal(bytes); !why.empty())
            throw CArchiveException(why);
        throw CArchiveException();
    }
    m_nUncleanBlocks = result.uncleanBlocks;
    m_nLostBytes = result.lostBytes;
}

bool CMovDoc::OnSaveDocument(const QString& path)
{
    // Another program (movlib, a second mov) may have saved the file meanwhile; overwriting
    // it unasked would lose that work.
    if (LocalPath(path) == m_stampPath && ChangedOnDisk(m_stampPath, m_diskStamp)) {
        if (!UiHooks().confirmOverwriteChanged || !UiHooks().confirmOverwriteChanged(path))
            return false;
        m_diskStamp = {};
    }
    // What the open could not take, and parts that will not read back, go only when asked.
    if (m_nLostBytes > 0) {
        const QString text = QStringLiteral("%1 of %2 did not become part of any part when it was opened, and the "
                                            "saved file will not hold them.\nSave anyway?")
                                 .arg(m_nLostBytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(m_nLostBytes),
                                      GetTitle());
        if (!AskYesNo(text))
            return false;
    }
    QStringList problems;
    std::size_t count = 0;
    constexpr int kShown = 10;
    for (const auto& part : m_partList) {
        const std::vector<std::string> found = ReadBackProblems(*part);
        if (found.empty())
            continue;
        if (++count <= kShown)
            problems << QStringLiteral("%1 - %2").arg(FromLatin1(part->m_strName), FromLatin1(found.front()));
    }
    if (count > 0) {
        QString text = count == 1 ? QStringLiteral("This part will not read back as it is:\n\n")
                                  : QStringLiteral("These %1 parts will not read back as they are:\n\n").arg(count);
        text += problems.join(QLatin1Char('\n'));
        if (count > kShown)
            text += QStringLiteral("\n... and %1 more").arg(count - kShown);
        text += QStringLiteral("\n\nSaving writes texts that would split their block in a form that reads back.");
        if (!AskSaveAnyway(text))
            return false;
    }
    m_saveNote.clear();
    if (!CDocument::OnSaveDocument(path))
        return false;
    m_nLostBytes = 0;
    if (m_nOldRonParts > 0) {
        m_saveNote = QString::fromStdString(OldRonNote(m_nOldRonParts)) + QLatin1Char('.');
        ForgetOldRon(m_partList);
        m_nOldRonParts = 0;
    }
    return true;
}

// Returns an empty string on success and the error text otherwise. A failed load is tried a second
// time only when a backup of a torn save exists, the user agrees to restore it and the restore
// succeeds.
QString CMovDoc::ReadFileBytes(const QString& path, std::string& bytes)
{
    // Only regular files: a FIFO or a device would block the whole program or never end.
    std::string error;
    const std::string local = LocalPath(path);
    bool loaded = LoadRegularFile(local, kMaxOpenBytes, bytes, error, m_diskStamp);
    if (!loaded) {
        if (const std::string backup = TornSaveBackup(local); !backup.empty()) {
            const QString question =
                QStringLiteral("%1 was left half-written by a save that was cut short.\n\nIts old contents are "
                               "kept in %2.\n\nPut the old contents back and open them?")
                    .arg(path, QString::fromLocal8Bit(backup.c_str()));
            if (AskYesNo(question)) {
                if (std::string failed = RestoreTornSave(local); !failed.empty())
                    return QString::fromLocal8Bit(failed.c_str());
                loaded = LoadRegularFile(local, kMaxOpenBytes, bytes, error, m_diskStamp);
            }
        }
    }
    if (!loaded)
        return error.empty() ? QStringLiteral("Unknown error") : QString::fromLocal8Bit(error.c_str());
    // The stamp only means something together with its path: saving under another name skips the
    // comparison with it.
    m_stampPath = LocalPath(path);
    return {};
}

QString CMovDoc::WriteFileBytes(const QString& path, const std::string& bytes)
{
    // The lock keeps a movlib add from slipping in between; the old file stays whole unless
    // the new one is complete on disk.
    const std::string local = LocalPath(path);
    FileLock lock;
    std::string error;
    if (lock.Acquire(local, error) == FileLock::Status::Failed)
        return QString::fromLocal8Bit(error.c_str());
    // OnSaveDocument compared the stamp before its questions, and the file may have changed while
    // they were open, so it is compared again with the lock taken.
    if (local == m_stampPath && ChangedOnDisk(local, m_diskStamp))
        return QStringLiteral("The file was changed on disk while saving; nothing was written. Save again to decide");
    error = SaveFileAtomically(local, bytes);
    if (!error.empty())
        return QString::fromLocal8Bit(error.c_str());
    // Without a new stamp the document's own write would look like a foreign change at the next
    // save.
    m_diskStamp = StampAfterSave(local, bytes);
    m_stampPath = local;
    return {};
}

QString CMovDoc::OpenStatusText() const
{
    QStringList notes;
    if (m_nUncleanBlocks == 1)
        notes << QStringLiteral("1 block was not read cleanly.");
    else if (m_nUncleanBlocks > 1)
        notes << QStringLiteral("%1 blocks were not read cleanly.").arg(m_nUncleanBlocks);
    if (m_nLostBytes == 1)
        notes << QStringLiteral("1 byte of the file did not become part of any part.");
    else if (m_nLostBytes > 1)
        notes << QStringLiteral("%1 bytes of the file did not become part of any part.").arg(m_nLostBytes);
    return notes.join(QLatin1Char(' '));
}

// m_docSize is empty until this first runs, and FitDocSize leaves an empty size alone, so the
// least size has to be set before fitting.
void CMovDoc::InitDocSize()
{
    m_docSize = LeastDocSize();
    FitDocSize();
}

void CMovDoc::FitDocSize()
{
    // A fixed 9000 would leave the lines below it out of reach of the scroll bar.
    if (m_docSize.isEmpty())
        return;
    const int bottom = m_partList.empty() ? 0 : m_listBottom;
    // With a pitch of 16, 500 lines end at 8000 and the height stays 9000, while 600 lines end at
    // 9600 and the height follows.
    m_docSize.setHeight(std::max(LeastDocSize().height(), bottom));
}

// Labels hold absolute positions computed from the pitch, so a changed pitch means placing them
// all again; an unchanged one costs no repaint.
void CMovDoc::MeasureLine(const QPaintDevice* surface)
{
    const int old = LinePitch();
    m_lineSize = MeasureListLine(surface);
    if (LinePitch() != old && !m_partList.empty()) {
        PlaceLines();
        UpdateAllViews();
    }
}

// Takes ownership and places the label below the last line: with pitch 16 and origin 0, the third
// part lies at 32 and the list bottom moves to 48. Selecting and repainting are left to the
// caller.
void CMovDoc::AppendPart(std::unique_ptr<CMovObj> part)
{
    const int n = static_cast<int>(m_partList.size()) + 1;
    const int p = LinePitch();
    part->SetLabelPos(m_origin.x(), m_origin.y() + (n - 1) * p);
    m_listBottom = m_origin.y() + n * p;
    m_partList.push_back(std::move(part));
    FitDocSize();
}

// An empty list leaves m_listBottom at its old value, so FitDocSize and the view's hit test check
// for emptiness before they use it.
void CMovDoc::PlaceLines()
{
    const int p = LinePitch();
    int i = 0;
    for (const auto& part : m_partList) {
        part->SetLabelPos(m_origin.x(), m_origin.y() + i * p);
        ++i;
        m_listBottom = m_origin.y() + i * p;
    }
    FitDocSize();
}

void CMovDoc::Relayout()
{
    PlaceLines();
    UpdateAllViews();
}

// The index must lie within the list, and m_nCurrent must be kNoPart or still name a living part,
// since that part's flag is cleared first.
void CMovDoc::MakeCurrent(std::size_t index)
{
    if (CMovObj* old = GetCurrentPart())
        old->SetCurrent(0);
    m_nCurrent = index;
    m_partList[index]->SetCurrent(1);
}

bool CMovDoc::SelectPart(const std::string& name)
{
    for (std::size_t i = 0; i < m_partList.size(); ++i)
        if (m_partList[i]->m_strName == name) {
            MakeCurrent(i);
            UpdateAllViews();
            RevealCurrentPart();
            return true;
        }
    return false;
}

void CMovDoc::SelectNext()
{
    if (m_partList.empty())
        return;
    if (!HasCurrent()) {
        MakeCurrent(0);
        return;
    }
    // Stepping stops at the last part and does not wrap round.
    if (m_nCurrent + 1 < m_partList.size())
        MakeCurrent(m_nCurrent + 1);
}

void CMovDoc::SelectPrevious()
{
    if (HasCurrent() && m_nCurrent > 0)
        MakeCurrent(m_nCurrent - 1);
}

// Bands include both border rows, so with pitch 16 the row y = 16 belongs to the first and second
// lines. The current part is tested first and keeps a shared row; otherwise the loop runs on and
// the second line gets it.
void CMovDoc::SelectAt(QPoint logical)
{
    const int y = logical.y();
    const int p = LinePitch();
    auto inBand = [&](const CMovObj& part) { return y >= part.m_ptLabel.y && y <= part.m_ptLabel.y + p; };
    if (!HasCurrent() || inBand(*GetCurrentPart()))
        return;
    // The later of two bands sharing a border row wins.
    for (std::size_t i = 0; i < m_partList.size(); ++i)
        if (inBand(*m_partList[i]))
            MakeCurrent(i);
}

void CMovDoc::OnPartAdd()
{
    auto part = std::make_unique<CMovObj>();
    part->SetDefaultName(ToLatin1(GetTitle()), static_cast<int>(m_partList.size()) + 1);
    const LibraryNamesScope names(PartNames(), m_partList.size());
    if (!UiHooks().runPartDialog || !UiHooks().runPartDialog(*part))
        return;
    AppendPart(std::move(part));
    MakeCurrent(m_partList.size() - 1);
    SetModifiedFlag(true);
    UpdateAllViews();
    RevealCurrentPart();
}

void CMovDoc::OnPartEdit()
{
    CMovObj* current = GetCurrentPart();
    if (!current || !UiHooks().editPart)
        return;
    const LibraryNamesScope names(PartNames(), m_nCurrent);
    // No window covers the list while the dialog runs, so nothing else would repaint it
    // with the new name.
    if (UiHooks().editPart(*current)) {
        SetModifiedFlag(true);
        UpdateAllViews();
    }
}

std::vector<std::string> CMovDoc::PartNames() const
{
    std::vector<std::string> names;
    names.reserve(m_partList.size());
    for (const auto& part : m_partList)
        names.push_back(part->m_strName);
    return names;
}

void CMovDoc::OnPartRatings()
{
    CMovObj* current = GetCurrentPart();
    if (!current || !UiHooks().editRatings)
        return;
    if (UiHooks().editRatings(*current)) {
        SetModifiedFlag(true);
        UpdateAllViews();
    }
}

void CMovDoc::RevealCurrentPart()
{
    if (HasCurrent())
        emit currentPartMoved();
}

void CMovDoc::EditCurrentPartAndRedraw()
{
    const LibraryNamesScope names(PartNames(), m_nCurrent);
    if (CMovObj* current = GetCurrentPart(); current && UiHooks().editPart && UiHooks().editPart(*current))
        SetModifiedFlag(true);
    UpdateAllViews();
}

void CMovDoc::OnPartRemove()
{
    if (!HasCurrent())
        return;
    const std::size_t old = m_nCurrent;
    // Cleared before the erase, or MakeCurrent would take the old index for a part that is gone or
    // has moved up. Removing index 2 then selects 1, and removing index 0 selects the new first
    // part.
    m_nCurrent = kNoPart;
    m_partList.erase(m_partList.begin() + static_cast<std::ptrdiff_t>(old));
    if (!m_partList.empty())
        MakeCurrent(old > 0 ? old - 1 : 0);
    // The lines close the gap before the reveal, because the view scrolls to the label's position.
    Relayout();
    SetModifiedFlag(true);
    RevealCurrentPart();
}

void CMovDoc::OnPartNext()
{
    SelectNext();
    UpdateAllViews();
    RevealCurrentPart();
}

void CMovDoc::OnPartPrevious()
{
    SelectPrevious();
    UpdateAllViews();
    RevealCurrentPart();
}

void CMovDoc::OnPartFirst()
{
    if (m_partList.empty())
        return;
    MakeCurrent(0);
    UpdateAllViews();
    RevealCurrentPart();
}

void CMovDoc::OnPartLast()
{
    if (m_partList.empty())
        return;
    MakeCurrent(m_partList.size() - 1);
    UpdateAllViews();
    RevealCurrentPart();
}

void CMovDoc::OnFindPart()
{
    if (!UiHooks().runFindDialog)
        return;
    const std::optional<std::string> name = UiHooks().runFindDialog();
    if (!name)
        return;
    bool found = false;
    // The name must match exactly, case included, and the first of several equal names wins.
    // Without a match the selection stays where it was.
    for (std::size_t i = 0; i < m_partList.size(); ++i)
        if (m_partList[i]->m_strName == *name) {
            MakeCurrent(i);
            found = true;
            break;
        }
    if (!found && UiHooks().bell)
        UiHooks().bell();
    UpdateAllViews();
    if (found)
        RevealCurrentPart();
}
