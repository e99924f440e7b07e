#pragma once

#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

// What dialogs need from the running program without depending on it.

// The main window, owner of every dialog; null before it exists (and in dialog tests).
QWidget* AppMainWindow();
void SetAppMainWindow(QWidget* window);

// The program's title, as the application names it; captions of the framework's boxes.
QString AppTitle();
void SetAppTitle(const QString& title);

// Top left of the main window's client area (below its menu bar), in global coordinates;
// dialogs are placed relative to it. Falls back to the given widget's own top left.
QPoint ClientAreaOrigin(const QWidget* owner);

// The main window active again, with its active library window and that window's view
// focused, as after a dialog over it closes.
void ReactivateMainWindow();

// Help > Contents, also reached from the dialogs' Help buttons.
void SetHelpContentsHandler(std::function<void()> handler);
void ShowHelpContents();
