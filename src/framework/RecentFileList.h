#pragma once

#include <QString>
#include <QStringList>

class CIniFile;

// The File menu's most-recently-used list, newest first.
class CRecentFileList {
public:
    static constexpr int kSize = 8;
    static constexpr int kDisplayLength = 30;
    static inline const QString kSection = QStringLiteral("Recent File List");

    void Add(const QString& path);
    void Remove(const QString& path);
    const QStringList& Entries() const { return m_entries; }

    void ReadFrom(const CIniFile& ini);
    void WriteTo(CIniFile& ini) const;

    // A path shortened to at most maxLength characters: leading folders give way to
    // "..." first, then only the file name is left.
    static QString Abbreviate(const QString& path, int maxLength = kDisplayLength);

private:
    QStringList m_entries;
};
