#include "CommandLine.h"
#include "MovApp.h"
#include "MovStyle.h"
#include "QuitSignals.h"
#include "SafeFile.h"
#include "SingleInstance.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // --help and --version answer without a display; they are looked for before Qt
    // takes its own options, up to a "--".
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0;
        if (help || std::strcmp(argv[i], "--version") == 0) {
            std::fputs(qPrintable(help ? UsageText() : VersionText()), stdout);
            return 0;
        }
    }

    QApplication app(argc, argv);
    // Ctrl+C during a save leaves no temporary beside the library; a logout or a kill
    // waits for the save and then ends the program in order.
    InstallTemporaryCleanupHandlers();
    QuitOnTerminationSignals(app);
    QApplication::setApplicationName(QStringLiteral("mov"));
    QApplication::setApplicationVersion(QStringLiteral(MOV_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("mov"));

    // Qt has taken its own options out of the arguments by now.
    const CommandLine line = CommandLine::Parse(QApplication::arguments().mid(1));
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "mov: %s\nTry 'mov --help' for more information.\n", qPrintable(line.error));
        return 2;
    }

    CSingleInstance instance;
    if (!line.newInstance) {
        const QString socket = CSingleInstance::SocketPath();
        if (CSingleInstance::HandOver(socket, line.files))
            return 0;
        // Another copy may have started at the same moment and be listening by now; if
        // nobody answers, what is there was left by a copy that died.
        if (!instance.Listen(socket)) {
            if (CSingleInstance::HandOver(socket, line.files))
                return 0;
            instance.ListenInPlaceOfStale(socket);
        }
    }

    InstallMovStyle();
    CMovApp theApp;
    QObject::connect(&instance, &CSingleInstance::filesRequested, &theApp, &CMovApp::OpenFilesFromAnotherStart);
    if (!theApp.InitInstance(line.files))
        return 1;
    return QApplication::exec();
}
