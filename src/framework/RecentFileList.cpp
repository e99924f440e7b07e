/*
 * Keeps up to kSize recent paths, newest first, and stores them as File1, File2 and so on in the
 * settings. Add and Remove bring paths to one absolute form, so different spellings of a path
 * match. ReadFrom and WriteTo work only on the CIniFile in memory; its owner has to load and save
 * it.
 */
#include "RecentFileList.h"

#include "IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString Normalised(const QString& path)
{
    // Resolves "." and ".." by text only; a symbolic link and its target remain two entries.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
}

void CRecentFileList::Add(const QString& path)
{
    // The settings file cannot keep a line end, nor white space at either end of a value
    // (it is trimmed on reading): such a path is not remembered rather than kept wrong.
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')) || path != path.trimmed())
        return;
    const QString entry = Normalised(path);
    // Removing before prepending moves a known path to the front instead of listing it twice.
    m_entries.removeAll(entry);
    m_entries.prepend(entry);
    while (m_entries.size() > kSize)
        m_entries.removeLast();
}

void CRecentFileList::Remove(const QString& path) { m_entries.removeAll(Normalised(path)); }

void CRecentFileList::ReadFrom(const CIniFile& ini)
{
    m_entries.clear();
    for (int i = 1; i <= kSize; ++i) {
        const QString value = ini.Value(kSection, QStringLiteral("File%1").arg(i));
        // Gaps in the numbering and duplicates are dropped, so the entries close up.
        if (!value.isEmpty() && !m_entries.contains(value))
            m_entries.append(value);
    }
}

void CRecentFileList::WriteTo(CIniFile& ini) const
{
    for (int i = 1; i <= kSize; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        if (i <= m_entries.size())
            ini.SetValue(kSection, key, m_entries[i - 1]);
        else
            ini.RemoveKey(kSection, key);
    }
}

QString CRecentFileList::Abbreviate(const QString& path, int maxLength)
{
    if (path.size() <= maxLength)
        return path;
    const QString fileName = QFileInfo(path).fileName();
    QStringList dirs = QFileInfo(path).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString root = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    // Keep as many trailing folders as fit behind "/.../".
    for (qsizetype keep = dirs.size() - 1; keep >= 0; --keep) {
        QString candidate = root + QStringLiteral("...");
        for (qsizetype i = dirs.size() - keep; i < dirs.size(); ++i)
            candidate += QLatin1Char('/') + dirs[i];
        candidate += QLatin1Char('/') + fileName;
        if (candidate.size() <= maxLength)
            return candidate;
    }
    if (fileName.size() <= maxLength)
        return fileName;
    return fileName.left(maxLength - 3) + QStringLiteral("...");
}
