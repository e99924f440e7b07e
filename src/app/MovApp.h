#pragma once

#include <QObject>
#include <QPointer>
#include "HelpWindow.h"
#include <QStringList>
#include <memory>

class CMainFrame;
class CIniFile;

// The application object: start-up, the settings, About and the help commands.
class CMovApp : public QObject {
    Q_OBJECT
public:
    CMovApp();
    ~CMovApp() override;

    // files: the libraries named on the command line, each argument one path, opened in
    // this order; none gives a new empty library.
    bool InitInstance(const QStringList& files);

    // Another start of the program handed these over: open each, then come to the front.
    void OpenFilesFromAnotherStart(const QStringList& files);

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    CHelpWindow* HelpWindow() const { return m_pHelp; }

    void OnAppAbout();
    void OnHelpContents();
    void OnHelpUsing();
    void SaveStdProfileSettings();

    bool m_bShowAboutAtStart = false;

private:
    void OnIdle();
    void OpenPendingFiles();
    void LoadStdProfileSettings();
    void ReportSettings(const QString& text);
    CHelpWindow& Help();

    std::unique_ptr<CIniFile> m_pIni;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    QPointer<CHelpWindow> m_pHelp;
    int m_nIdleRetries = 0;
    // The dock is wanted but this screen has no room for it.
    bool m_bCurveDockHeldBack = false;
    // The user's last choice: closing the main window hides the dock without asking.
    bool m_bCurveDockWanted = true;
    bool m_bSettingsRead = true;
    QStringList m_pendingFiles;
};
