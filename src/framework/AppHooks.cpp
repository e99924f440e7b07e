/*
 * Keeps the program's main window, title and help action in file-scope variables, so that dialogs
 * reach them through free functions. The program fills them through the setters; until then the
 * getters give null or the application name, and the help and reactivation calls do nothing.
 */
#include "AppHooks.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

namespace {
// QPointer turns null by itself when the window is destroyed, so AppMainWindow then returns null
// instead of a dangling pointer.
QPointer<QWidget> g_mainWindow;
std::function<void()> g_helpContents;
QString g_title;
}

QString AppTitle() { return g_title.isEmpty() ? QCoreApplication::applicationName() : g_title; }

void SetAppTitle(const QString& title) { g_title = title; }

QWidget* AppMainWindow() { return g_mainWindow.data(); }

void SetAppMainWindow(QWidget* window) { g_mainWindow = window; }

QPoint ClientAreaOrigin(const QWidget* owner)
{
    if (!owner)
        return {};
    const QWidget* top = owner->window();
    // Stays 0 for a window without a visible menu bar, which gives the window's own top left.
    int menuHeight = 0;
    if (const auto* frame = qobject_cast<const QMainWindow*>(top)) {
        if (const QWidget* menu = frame->menuWidget(); menu && menu->isVisible())
            menuHeight = menu->height();
    }
    return top->mapToGlobal(QPoint(0, menuHeight));
}

void ReactivateMainWindow()
{
    QWidget* main = g_mainWindow.data();
    if (!main || !main->isVisible())
        return;
    main->raise();
    main->activateWindow();
    if (auto* area = main->findChild<QMdiArea*>()) {
        if (QMdiSubWindow* sub = area->currentSubWindow()) {
            area->setActiveSubWindow(sub);
            if (sub->widget())
                sub->widget()->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
}

void SetHelpContentsHandler(std::function<void()> handler) { g_helpContents = std::move(handler); }

void ShowHelpContents()
{
    if (g_helpContents)
        g_helpContents();
}
