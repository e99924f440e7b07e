#pragma once

#include <QString>
#include <QStringList>

// mov [--new-instance] [FILE...], mov --help, mov --version.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool newInstance = false;
    QStringList files;  // in the order given, each argument one path
    QString error;      // set for an unknown option

    // args without the program name; "--" ends the options.
    static CommandLine Parse(const QStringList& args);
};

// What --help and --version print.
QString UsageText();
QString VersionText();
