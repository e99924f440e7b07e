#include "MovApp.h"

#include "AboutDlg.h"
#include "AppHooks.h"
#include "DocManager.h"
#include "HelpWindow.h"
#include "IniFile.h"
#include "MainFrame.h"
#include "Printing.h"
#include "Resources.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

namespace {
const QString kSettings = QStringLiteral("Settings");
const QString kPreviewPages = QStringLiteral("PreviewPages");
const QString kCurveDock = QStringLiteral("CurveDock");
}

// The help pages are compiled into this static library; its loader must be referenced.
static void InitHelpResources() { Q_INIT_RESOURCE(mov); }

CMovApp::CMovApp()
{
    InitHelpResources();
    // The framework's boxes take the program's title from here.
    SetAppTitle(kAppTitle);
}

CMovApp::~CMovApp()
{
    if (m_pMainFrame) {
        // The dock goes with the frame; that is no choice of the user's to remember.
        disconnect(m_pMainFrame->Action(ID_VIEW_CURVE), nullptr, this, nullptr);
        SaveStdProfileSettings();
    }
    SetHelpContentsHandler({});
    delete m_pHelp;
}

bool CMovApp::InitInstance(const QStringList& files)
{
    m_bShowAboutAtStart = true;
    LoadStdProfileSettings();

    m_pMainFrame = std::make_unique<CMainFrame>();
    SetAppMainWindow(m_pMainFrame.get());
    m_pMainFrame->onAppAbout = [this] { OnAppAbout(); };
    m_pMainFrame->onHelpContents = [this] { OnHelpContents(); };
    m_pMainFrame->onHelpUsing = [this] { OnHelpUsing(); };
    SetHelpContentsHandler([this] { OnHelpContents(); });
    // Shown unless the user hid it, where the screen has room for it beside the library
    // windows. A screen too small holds it back without forgetting the user's choice.
    const bool wanted = m_pIni->Value(kSettings, kCurveDock).trimmed() != QStringLiteral("0");
    const bool room = m_pMainFrame->RoomForCurveDock();
    m_bCurveDockHeldBack = wanted && !room;
    m_pMainFrame->ShowCurveDock(wanted && room);
    m_bCurveDockWanted = wanted && room;
    connect(m_pMainFrame->Action(ID_VIEW_CURVE), &QAction::toggled, this, [this](bool shown) {
        // As the main window closes it hides the dock; that is no choice of the user's.
        if (!m_pMainFrame->isVisible())
            return;
        m_bCurveDockWanted = shown;
        m_bCurveDockHeldBack = false;
        SaveStdProfileSettings();
    });
    CDocManager& docs = m_pMainFrame->DocManager();
    if (!m_bSettingsRead)
        ReportSettings(QStringLiteral("Cannot read the settings from %1."));
    docs.RecentFiles().ReadFrom(*m_pIni);
    emit docs.recentFilesChanged();
    connect(&docs, &CDocManager::recentFilesChanged, this, &CMovApp::SaveStdProfileSettings);

    // Each argument is one path (the shell or the file manager has split and unquoted
    // them); a file that fails is reported and the next one is opened all the same.
    if (files.isEmpty())
        docs.OnFileNew();
    for (const QString& path : files)
        docs.OpenDocumentFile(path);

    m_pMainFrame->show();
    m_pMainFrame->UpdateActionStates();
    QTimer::singleShot(0, this, &CMovApp::OnIdle);
    return true;
}

void CMovApp::OpenFilesFromAnotherStart(const QStringList& files)
{
    if (!m_pMainFrame)
        return;
    m_pMainFrame->BringToFront();
    m_pendingFiles += files;
    OpenPendingFiles();
}

void CMovApp::OpenPendingFiles()
{
    // Not in the middle of a dialog (a save question, the part data): the files wait
    // until it has closed.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, this, &CMovApp::OpenPendingFiles);
        return;
    }
    while (!m_pendingFiles.isEmpty() && m_pMainFrame && !QApplication::activeModalWidget())
        m_pMainFrame->DocManager().OpenDocumentFile(m_pendingFiles.takeFirst());
    if (!m_pendingFiles.isEmpty())
        QTimer::singleShot(200, this, &CMovApp::OpenPendingFiles);
}

void CMovApp::OnIdle()
{
    if (!m_bShowAboutAtStart)
        return;
    // The box is placed over the main window, so wait until that is on screen where the
    // window manager put it (bounded, for displays that never report it).
    QWindow* window = m_pMainFrame->windowHandle();
    if (window && !window->isExposed() && m_nIdleRetries++ < 100) {
        QTimer::singleShot(20, this, &CMovApp::OnIdle);
        return;
    }
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.m_bAutoClose = true;
    dlg.exec();
    m_bShowAboutAtStart = false;
}

void CMovApp::OnAppAbout()
{
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.m_bAutoClose = false;
    dlg.exec();
}

CHelpWindow& CMovApp::Help()
{
    if (!m_pHelp)
    {
        m_pHelp = new CHelpWindow();
        m_pHelp->setAttribute(Qt::WA_QuitOnClose, false);
    }
    return *m_pHelp;
}

void CMovApp::OnHelpContents() { Help().ShowContents(); }

void CMovApp::OnHelpUsing() { Help().ShowUsingHelp(); }

void CMovApp::LoadStdProfileSettings()
{
    m_pIni = std::make_unique<CIniFile>(DefaultIniPath());
    m_bSettingsRead = m_pIni->Load();
    bool ok = false;
    const int pages = m_pIni->Value(kSettings, kPreviewPages).toInt(&ok);
    SetPreviewPages(ok ? pages : 1);
}

void CMovApp::SaveStdProfileSettings()
{
    if (!m_pIni || !m_pMainFrame)
        return;
    // Another copy of the program may have written meanwhile; keep what it wrote elsewhere.
    m_pIni->Load();
    m_pMainFrame->DocManager().RecentFiles().WriteTo(*m_pIni);
    m_pIni->SetValue(kSettings, kPreviewPages, QString::number(PreviewPages()));
    const bool curveDock = m_bCurveDockWanted || m_bCurveDockHeldBack;
    m_pIni->SetValue(kSettings, kCurveDock, curveDock ? QStringLiteral("1") : QStringLiteral("0"));
    if (!m_pIni->Save())
        ReportSettings(QStringLiteral("Cannot save the settings to %1."));
}

void CMovApp::ReportSettings(const QString& text)
{
    // Not worth a box: the program works on without them, but the user should know.
    if (m_pMainFrame && m_pIni)
        m_pMainFrame->statusBar()->showMessage(text.arg(QDir::toNativeSeparators(m_pIni->Path())));
}
