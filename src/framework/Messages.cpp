#include "Messages.h"

#include "AppHooks.h"

#include <QPushButton>
#include <QApplication>
#include <QMessageBox>

namespace {
std::function<void(const QString&)> g_error;
std::function<SaveAnswer(const QString&)> g_saveChanges;
std::function<bool(const QString&, GoOnButtons)> g_goOn;

// The caption of the framework's boxes is the program's title.
QString AppTitle() { return QStringLiteral("Mov"); }
}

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
    default:
        return SaveAnswer::Cancel;
    }
}

bool AskToGoOn(const QString& text, GoOnButtons buttons)
{
    if (g_goOn)
        return g_goOn(text, buttons);
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::NoButton, AppMainWindow());
    QAbstractButton* goOn = nullptr;
    if (buttons == GoOnButtons::YesNo) {
        goOn = box.addButton(QMessageBox::Yes);
        box.setDefaultButton(box.addButton(QMessageBox::No));
    } else {
        goOn = box.addButton(QStringLiteral("&Save anyway"), QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    }
    // Going on is never the default: Enter keeps the file as it is.
    box.exec();
    return box.clickedButton() == goOn;
}

void SetErrorMessageHandler(std::function<void(const QString&)> handler) { g_error = std::move(handler); }

void SetGoOnHandler(std::function<bool(const QString&, GoOnButtons)> handler) { g_goOn = std::move(handler); }

void SetSaveChangesHandler(std::function<SaveAnswer(const QString&)> handler)
{
    g_saveChanges = std::move(handler);
}

QString FileErrorMessage(const QString& action, const QString& path, const QString& reason)
{
    QString text = QStringLiteral("%1 %2").arg(action, path);
    if (!reason.isEmpty())
        text += QStringLiteral(":\n") + reason;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}
