#pragma once

#include <QWidget>

class QLabel;

// A dialog group frame: an etched rectangle whose top edge runs through the middle of
// its caption. The caption is a child of its own and stays on top of anything placed
// inside the frame, so a picture drawn under the top edge never hides it.
class CGroupFrame : public QWidget {
    Q_OBJECT
public:
    explicit CGroupFrame(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    // Call after adding children, so the caption stays visible above them.
    void RaiseCaption();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_pCaption;
};
