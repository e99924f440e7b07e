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

    // args: the command line after Qt's own options, without the program name.
    bool InitInstance(const QStringList& args);

    // The one library path of a command line: the words joined by single spaces, one
    // leading double quote dropped and the path ended at the next one.
    static QString CommandLinePath(const QStringList& args);

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    CHelpWindow* HelpWindow() const { return m_pHelp; }

    void OnAppAbout();
    void OnHelpContents();
    void OnHelpUsing();
    void SaveStdProfileSettings();

    bool m_bShowAboutAtStart = false;

private:
    void OnIdle();
    void LoadStdProfileSettings();
    CHelpWindow& Help();

    std::unique_ptr<CIniFile> m_pIni;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    QPointer<CHelpWindow> m_pHelp;
    int m_nIdleRetries = 0;
};
