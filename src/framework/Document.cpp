/*
 * Moves a document between memory and disk. Opening reads the whole file into a string and hands
 * it to Serialize through a CArchive; saving runs Serialize into a string first and then writes
 * that out. Failures end in a message box and a false result. Neither direction touches the path
 * or title, so the caller sets them with SetPathName. Setters emit their signals only on a real
 * change.
 */
#include "Document.h"

#include "Messages.h"
#include "ScrollView.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

CDocument::CDocument() = default;
CDocument::~CDocument() = default;

void CDocument::SetTitle(const QString& title)
{
    if (title == m_strTitle)
        return;
    m_strTitle = title;
    emit titleChanged();
}

void CDocument::SetPathName(const QString& path)
{
    m_strPathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
}

void CDocument::SetModifiedFlag(bool modified)
{
    if (modified == m_bModified)
        return;
    m_bModified = modified;
    emit modifiedChanged(modified);
}

void CDocument::AddView(CScrollView* view)
{
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CDocument::RemoveView(CScrollView* view) { std::erase(m_views, view); }

void CDocument::UpdateAllViews()
{
    // OnUpdate must not add or remove views, since that would change the vector while it is being
    // walked.
    for (CScrollView* view : m_views)
        view->OnUpdate();
    emit contentsChanged();
}

bool CDocument::OnNewDocument()
{
    m_strPathName.clear();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnOpenDocument(const QString& path)
{
    std::string bytes;
    // Success is a null string, not merely an empty one, so an override of ReadFileBytes or
    // WriteFileBytes must return {} when it succeeds.
    if (const QString reason = ReadFileBytes(path, bytes); !reason.isNull()) {
        ShowErrorMessage(FileErrorMessage(QStringLiteral("Cannot open"), path, reason));
        return false;
    }
    // The flag stays set until the load is complete, so a throw from Serialize leaves the document
    // marked modified.
    SetModifiedFlag(true);
    try {
        // An empty file opens successfully without Serialize being called.
        if (!bytes.empty()) {
            CArchive ar(CArchive::load, bytes);
            Serialize(ar);
        }
    } catch (const CArchiveException& e) {
        ShowErrorMessage(QString::fromLatin1(e.HasMessage() ? e.what() : kMsgUnexpectedFormat));
        return false;
    } catch (const std::exception&) {
        ShowErrorMessage(QString::fromLatin1(kMsgFailedToOpen));
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnSaveDocument(const QString& path)
{
    std::string bytes;
    try {
        // Storing into memory first means that a throw from Serialize happens before the file is
        // touched.
        CArchive ar(CArchive::store, bytes);
        Serialize(ar);
    } catch (const std::exception&) {
        ShowErrorMessage(QString::fromLatin1(kMsgFailedToSave));
        return false;
    }
    if (const QString reason = WriteFileBytes(path, bytes); !reason.isNull()) {
        ShowErrorMessage(FileErrorMessage(QStringLiteral("Cannot save"), path, reason));
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

void CDocument::OnCloseDocument() {}

QString CDocument::ReadFileBytes(const QString& path, std::string& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    bytes.assign(data.constData(), static_cast<std::size_t>(data.size()));
    return {};
}

QString CDocument::WriteFileBytes(const QString& path, const std::string& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The result needs no check here: QSaveFile remembers a write error, and commit() then fails
    // and leaves the old file in place.
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (!file.commit())
        return file.errorString();
    return {};
}
