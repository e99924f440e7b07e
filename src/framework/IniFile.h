#pragma once

#include <QString>
#include <utility>
#include <vector>

// A plain INI file with section and key names kept exactly as written. Qt's own INI
// format escapes spaces in section names, which other tools and users do not expect.
class CIniFile {
public:
    explicit CIniFile(QString path);

    // Missing file: empty. Returns false only when an existing file cannot be read.
    bool Load();
    // Atomic: the old file stays whole if anything fails.
    bool Save() const;

    QString Value(const QString& section, const QString& key, const QString& fallback = {}) const;
    void SetValue(const QString& section, const QString& key, const QString& value);
    void RemoveKey(const QString& section, const QString& key);
    const QString& Path() const { return m_path; }

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    Section* Find(const QString& name);
    const Section* Find(const QString& name) const;

    QString m_path;
    std::vector<Section> m_sections;
};

// $XDG_CONFIG_HOME/mov.ini, or ~/.config/mov.ini.
QString DefaultIniPath();
