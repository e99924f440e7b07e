#include "MovApp.h"
#include "MovStyle.h"
#include "SafeFile.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // A logout or kill during a save leaves no temporary beside the library.
    InstallTemporaryCleanupHandlers();
    QApplication::setApplicationName(QStringLiteral("mov"));
    QApplication::setDesktopFileName(QStringLiteral("mov"));
    InstallMovStyle();
    CMovApp theApp;
    // Qt has taken its own options out of the arguments by now.
    if (!theApp.InitInstance(QApplication::arguments().mid(1)))
        return 1;
    const int rc = QApplication::exec();
    return rc;
}
