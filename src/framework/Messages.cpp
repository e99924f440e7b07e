/*
 * Shows the framework's message boxes, or passes the text to a handler when one is set. Each
 * function checks its handler first, so no widget is created in that case. Setting an empty
 * function brings the real box back.
 */
#include "Messages.h"

#include "AppHooks.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
std::function<void(const QString&)> g_error;
std::function<SaveAnswer(const QString&)> g_saveChanges;
std::function<bool(const QString&)> g_yesNo;
std::function<bool(const QString&)> g_saveAnyway;
}

bool AskYesNo(const QString& text)
{
    if (g_yesNo)
        return g_yesNo(text);
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::Yes | QMessageBox::No, AppMainWindow());
    // Enter answers No, and anything but a click on Yes counts as false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SetYesNoHandler(std::function<bool(const QString&)> handler) { g_yesNo = std::move(handler); }

void ShowErrorMessage(const QString& text)
{
    if (g_error) {
        g_error(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::Ok, AppMainWindow());
    box.exec();
}

SaveAnswer AskSaveChanges(const QString& title)
{
    // The handler receives this finished question, not the bare title.
    const QString text = QStringLiteral("Save changes to %1?").arg(title);
    if (g_saveChanges)
        return g_saveChanges(text);
    QMessageBox box(QMessageBox::Warning, AppTitle(), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, AppMainWindow());
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return SaveAnswer::Yes;
    case QMessageBox::No:
        return SaveAnswer::No;
    // Closing the box without choosing counts as Cancel, so changes are not discarded by accident.
    default:
        return SaveAnswer::Cancel;
    }
}

bool AskSaveAnyway(const QString& text)
{
    if (g_saveAnyway)
        return g_saveAnyway(text);
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::Cancel, AppMainWindow());
    QPushButton* saveAnyway = box.addButton(QStringLiteral("&Save anyway"), QMessageBox::AcceptRole);
    // Enter keeps the file as it is.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // exec() does not return a standard button value for a custom button, so the clicked button
    // itself is compared.
    return box.clickedButton() == saveAnyway;
}

void SetErrorMessageHandler(std::function<void(const QString&)> handler) { g_error = std::move(handler); }

void SetSaveAnywayHandler(std::function<bool(const QString&)> handler) { g_saveAnyway = std::move(handler); }

void SetSaveChangesHandler(std::function<SaveAnswer(const QString&)> handler)
{
    g_saveChanges = std::move(handler);
}

QString FileErrorMessage(const QString& action, const QString& path, const QString& reason)
{
    // Both values go into one arg() call, so a "%1" or "%2" inside the path is not taken for a
    // placeholder.
    QString text = QStringLiteral("%1 %2").arg(action, path);
    if (!reason.isEmpty())
        text += QStringLiteral(":\n") + reason;
    // The system's reason may already end in a full stop. "Cannot open", "/a/b.mov" and
    // "Permission denied" give "Cannot open /a/b.mov:", a line break and "Permission denied."
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}
