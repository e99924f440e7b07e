#pragma once

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

// Library texts are bytes; every byte is one Latin-1 character so nothing is lost on the
// way through a widget and back.
inline QString FromLatin1(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string ToLatin1(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// File names go to the C library in the locale's 8-bit form.
inline std::string LocalPath(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
