#pragma once

#include "DocManager.h"
#include "MainFrame.h"
#include "Messages.h"
#include "MovApp.h"
#include "MovDoc.h"
#include "MovStyle.h"
#include "PartDialogs.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole program inside a test: a configuration folder of the test's own, error messages
// collected instead of shown, and everything closed and put back after each test.
class AppTestBase {
protected:
    // For initTestCase; false when there is no folder to work in.
    bool PrepareTestCase()
    {
        if (!m_tmp.isValid())
            return false;
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath(QStringLiteral("config")).toLocal8Bit());
        InstallMovStyle();
        return true;
    }
    // For init: no messages yet, and the default settings.
    void PrepareTest()
    {
        m_messages.clear();
        SetErrorMessageHandler([this](const QString& t) { m_messages << t; });
        QFile::remove(m_tmp.filePath(QStringLiteral("config/mov.ini")));
    }
    // For cleanup; back to the real dialogs for the next test.
    void CloseApp()
    {
        if (m_app && m_app->MainFrame())
            m_app->MainFrame()->DocManager().CloseAllDocuments();
        m_app.reset();
        CMovDoc::UiHooks() = DialogUiHooks();
    }

    QTemporaryDir m_tmp;
    QStringList m_messages;
    std::unique_ptr<CMovApp> m_app;
};
