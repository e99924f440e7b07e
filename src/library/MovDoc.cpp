#include "MovDoc.h"

#include "AppHooks.h"
#include "Latin1.h"
#include "FlavourMark.h"
#include "Library.h"
#include "MovView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

CMovDoc::CMovDoc() = default;

CMovDoc::~CMovDoc() { FreeParts(); }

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

void CMovDoc::FreeParts()
{
    m_pCurrentPart = nullptr;
    m_nCurrent = 0;
    m_partList.clear();
}

void CMovDoc::Serialize(CArchive& ar)
{
    std::string& bytes = ar.Bytes();
    if (ar.IsStoring()) {
        if (bytes.empty())
            bytes.append(kLibraryHeader);
        for (const auto& part : m_partList)
            part->Serialize(bytes);
        return;
    }
    const LibraryReadResult result = ReadLibrary(bytes, [this](std::unique_ptr<CMovObj> part) {
        if (!m_pCurrentPart)
            MeasureLine(AppMainWindow());
        AppendPart(std::move(part));
        SelectNext();
    });
    if (!result.headerOk) {
        if (const std::string simulator = WrittenForSimulator(bytes); !simulator.empty())
            throw CArchiveException(FlavourRefusal(simulator));
        throw CArchiveException();
    }
    m_nUncleanBlocks = result.uncleanBlocks;
}

QString CMovDoc::ReadFileBytes(const QString& path, std::string& bytes)
{
    std::string error;
    if (!LoadFile(LocalPath(path), bytes, error))
        return error.empty() ? QStringLiteral("Unknown error") : QString::fromLocal8Bit(error.c_str());
    return {};
}

QString CMovDoc::WriteFileBytes(const QString& path, const std::string& bytes)
{
    // The old file stays whole unless the new one is complete on disk.
    const std::string error = SaveFileAtomically(LocalPath(path), bytes);
    if (!error.empty())
        return QString::fromLocal8Bit(error.c_str());
    return {};
}

QString CMovDoc::OpenStatusText() const
{
    if (m_nUncleanBlocks == 0)
        return {};
    if (m_nUncleanBlocks == 1)
        return QStringLiteral("1 block was not read cleanly.");
    return QStringLiteral("%1 blocks were not read cleanly.").arg(m_nUncleanBlocks);
}

void CMovDoc::InitDocSize() { m_docSize = QSize(800, 9000); }

void CMovDoc::MeasureLine(const QPaintDevice* surface)
{
    const QFont font = ListFont();
    const QFontMetrics fm = surface ? QFontMetrics(font, surface) : QFontMetrics(font);
    m_lineSize = QSize(fm.horizontalAdvance(QStringLiteral("MMM")), fm.height());
}

void CMovDoc::AppendPart(std::unique_ptr<CMovObj> part)
{
    const int n = static_cast<int>(m_partList.size()) + 1;
    const int p = LinePitch();
    part->SetLabelPos(m_origin.x(), m_origin.y() + (n - 1) * p);
    m_listBottom = m_origin.y() + n * p;
    m_partList.push_back(std::move(part));
}

void CMovDoc::Relayout()
{
    const int p = LinePitch();
    int i = 0;
    for (const auto& part : m_partList) {
        part->SetLabelPos(m_origin.x(), m_origin.y() + i * p);
        ++i;
        m_listBottom = m_origin.y() + i * p;
    }
    UpdateAllViews();
}

void CMovDoc::MakeCurrent(std::size_t index)
{
    if (m_pCurrentPart)
        m_pCurrentPart->SetCurrent(0);
    m_nCurrent = index;
    m_pCurrentPart = m_partList[index].get();
    m_pCurrentPart->SetCurrent(1);
}

void CMovDoc::SelectNext()
{
    if (m_partList.empty())
        return;
    if (!m_pCurrentPart) {
        MakeCurrent(0);
        return;
    }
    if (m_nCurrent + 1 < m_partList.size())
        MakeCurrent(m_nCurrent + 1);
}

void CMovDoc::SelectPrevious()
{
    if (m_pCurrentPart && m_nCurrent > 0)
        MakeCurrent(m_nCurrent - 1);
}

void CMovDoc::SelectAt(QPoint logical)
{
    const int y = logical.y();
    const int p = LinePitch();
    auto inBand = [&](const CMovObj& part) { return y >= part.m_ptLabel.y && y <= part.m_ptLabel.y + p; };
    if (!m_pCurrentPart || inBand(*m_pCurrentPart))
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
    if (!UiHooks().runPartDialog || !UiHooks().runPartDialog(*part))
        return;
    AppendPart(std::move(part));
    MakeCurrent(m_partList.size() - 1);
    SetModifiedFlag(true);
    UpdateAllViews();
}

void CMovDoc::OnPartEdit()
{
    if (!m_pCurrentPart || !UiHooks().editPart)
        return;
    if (UiHooks().editPart(*m_pCurrentPart))
        SetModifiedFlag(true);
}

void CMovDoc::EditCurrentPartAndRedraw()
{
    if (m_pCurrentPart && UiHooks().editPart && UiHooks().editPart(*m_pCurrentPart))
        SetModifiedFlag(true);
    UpdateAllViews();
}

void CMovDoc::OnPartRemove()
{
    if (!m_pCurrentPart)
        return;
    const std::size_t old = m_nCurrent;
    m_pCurrentPart = nullptr;
    m_partList.erase(m_partList.begin() + static_cast<std::ptrdiff_t>(old));
    if (!m_partList.empty())
        MakeCurrent(old > 0 ? old - 1 : 0);
    else
        m_nCurrent = 0;
    Relayout();
    SetModifiedFlag(true);
}

void CMovDoc::OnPartNext()
{
    SelectNext();
    UpdateAllViews();
}

void CMovDoc::OnPartPrevious()
{
    SelectPrevious();
    UpdateAllViews();
}

void CMovDoc::OnPartFirst()
{
    if (m_partList.empty())
        return;
    MakeCurrent(0);
    UpdateAllViews();
}

void CMovDoc::OnPartLast()
{
    if (m_partList.empty())
        return;
    MakeCurrent(m_partList.size() - 1);
    UpdateAllViews();
}

void CMovDoc::OnFindPart()
{
    if (!UiHooks().runFindDialog)
        return;
    const std::optional<std::string> name = UiHooks().runFindDialog();
    if (!name)
        return;
    bool found = false;
    for (std::size_t i = 0; i < m_partList.size(); ++i)
        if (m_partList[i]->m_strName == *name) {
            MakeCurrent(i);
            found = true;
            break;
        }
    if (!found && UiHooks().bell)
        UiHooks().bell();
    UpdateAllViews();
}
