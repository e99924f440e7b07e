#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

// Steps that run one after another from a timer, so they also run inside the modal
// loops the program starts (dialogs, message boxes) while the test waits.
class GuiScript : public QObject {
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    GuiScript()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &GuiScript::Tick);
        m_timer.start();
    }

    // Once cond holds, run act.
    GuiScript& When(Condition cond, Action act = {})
    {
        m_steps.push_back({std::move(cond), std::move(act)});
        return *this;
    }
    GuiScript& Then(Action act) { return When([] { return true; }, std::move(act)); }

    // Every step taken and its action begun (an action that opens a modal loop is still
    // running then).
    bool Done() const { return m_steps.empty() && m_unstarted == 0; }
    int StepsLeft() const { return static_cast<int>(m_steps.size()); }

private:
    void Tick()
    {
        if (qEnvironmentVariableIsSet("GUI_SCRIPT_DEBUG") && ++m_ticks % 50 == 0)
            qDebug() << "waiting" << m_steps.size() << QApplication::activeModalWidget() << QApplication::activeWindow()
                     << QApplication::focusWidget();
        if (m_steps.empty() || !m_steps.front().first())
            return;
        if (qEnvironmentVariableIsSet("GUI_SCRIPT_DEBUG")) qDebug() << "step" << m_steps.size() << QApplication::activeModalWidget() << QApplication::activeWindow();
        auto step = std::move(m_steps.front());
        m_steps.pop_front();
        // An action may start a modal loop. A timer never fires again while its own
        // handler runs, so actions run from a timer of their own and this one ticks on.
        if (step.second) {
            ++m_unstarted;
            QTimer::singleShot(0, this, [this, act = std::move(step.second)] {
                --m_unstarted;
                act();
            });
        }
    }

    QTimer m_timer;
    int m_ticks = 0;
    int m_unstarted = 0;
    std::deque<std::pair<Condition, Action>> m_steps;
};

// Keys go where a user's would: to the widget that has the keyboard focus.
inline void PressKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    if (QWidget* target = QApplication::focusWidget())
        QTest::keyClick(target, key, mods);
    else
        qWarning("nothing has the keyboard focus for a key press");
}

inline void TypeText(const QString& text)
{
    if (QWidget* target = QApplication::focusWidget())
        QTest::keyClicks(target, text);
    else
        qWarning("nothing has the keyboard focus for typing");
}

template <class T>
T* ActiveModal()
{
    QWidget* w = QApplication::activeModalWidget();
    return w && w->isVisible() && w->isActiveWindow() ? qobject_cast<T*>(w) : nullptr;
}
