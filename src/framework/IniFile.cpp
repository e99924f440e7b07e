/*
 * Reads an INI file into an ordered list of sections with ordered key/value pairs, answers and
 * changes values in memory, and writes the list back. Nothing reaches the disk until Save, and
 * Load discards whatever was held before. Names are compared exactly, including case. Comments and
 * blank lines are not kept, so a Load followed by a Save drops them.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

CIniFile::CIniFile(QString path) : m_path(std::move(path)) {}

bool CIniFile::Load()
{
    m_sections.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    Section* current = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2);
            // A section that appears twice is merged into its first occurrence. The pointer is
            // fetched again at each header because push_back may move the sections.
            current = Find(name);
            if (!current) {
                m_sections.push_back({name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". Lines without
        // '=', lines starting with it and entries ahead of the first section header are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || !current)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool replaced = false;
        // A repeated key keeps its first position and takes the last value.
        for (auto& [k, v] : current->entries)
            if (k == key) {
                v = value;
                replaced = true;
            }
        if (!replaced)
            current->entries.emplace_back(key, value);
    }
    return true;
}

bool CIniFile::Save() const
{
    // The settings folder may not exist yet, and QSaveFile does not create it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray out;
    bool first = true;
    for (const Section& section : m_sections) {
        // Sections emptied by RemoveKey are not written. The flag below puts a blank line between
        // written sections only, never at the top.
        if (section.entries.empty())
            continue;
        if (!first)
            out += '\n';
        first = false;
        out += '[' + section.name.toUtf8() + "]\n";
        for (const auto& [key, value] : section.entries)
            out += key.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    file.write(out);
    return file.commit();
}

CIniFile::Section* CIniFile::Find(const QString& name)
{
    for (Section& s : m_sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

const CIniFile::Section* CIniFile::Find(const QString& name) const
{
    for (const Section& s : m_sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

QString CIniFile::Value(const QString& section, const QString& key, const QString& fallback) const
{
    if (const Section* s = Find(section))
        for (const auto& [k, v] : s->entries)
            if (k == key)
                return v;
    return fallback;
}

void CIniFile::SetValue(const QString& section, const QString& key, const QString& value)
{
    Section* s = Find(section);
    if (!s) {
        m_sections.push_back({section, {}});
        s = &m_sections.back();
    }
    // An existing key is changed in place, so the order in the file stays stable; a new one goes
    // to the end of its section.
    for (auto& [k, v] : s->entries)
        if (k == key) {
            v = value;
            return;
        }
    s->entries.emplace_back(key, value);
}

void CIniFile::RemoveKey(const QString& section, const QString& key)
{
    if (Section* s = Find(section))
        std::erase_if(s->entries, [&](const auto& e) { return e.first == key; });
}

QString DefaultIniPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, as it would make the location
    // depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/mov.ini");
}
