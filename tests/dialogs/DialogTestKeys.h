#pragma once

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

// Keys go where a user's would: to the widget that has the keyboard focus.
inline void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the keyboard focus");
    QTest::keyClick(target, key, mods);
}

inline void Type(const QString& text)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the keyboard focus");
    for (const QChar c : text) {
        // keyClicks takes ASCII only; other characters come as text, as from a keyboard
        // layout or an input method.
        if (c.unicode() < 0x80)
            QTest::keyClick(target, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }
}

// Shows a dialog non-modally and makes it the active window, so it takes the keyboard.
inline bool ShowActive(QWidget* dlg)
{
    dlg->show();
    dlg->activateWindow();
    if (!QTest::qWaitForWindowActive(dlg))
        return false;
    // An owner shown just before may still take its own pending activation; the
    // dialog has the keyboard only once the application agrees it is active.
    return QTest::qWaitFor([dlg] {
        if (QApplication::activeWindow() != dlg)
            dlg->activateWindow();
        return QApplication::activeWindow() == dlg;
    });
}

// For a modal run: once the event loop of exec() runs, makes the modal dialog active and
// does what the user does. A dialog still open afterwards is rejected, so a failing step
// cannot leave exec() waiting.
template <class User>
void WhenModalRuns(QObject* context, User user)
{
    QTimer::singleShot(0, context, [user] {
        QWidget* dlg = QApplication::activeModalWidget();
        if (!dlg)
            return;
        if (ShowActive(dlg))
            user(dlg);
        if (auto* d = qobject_cast<QDialog*>(dlg); d && d->isVisible())
            d->reject();
    });
}
