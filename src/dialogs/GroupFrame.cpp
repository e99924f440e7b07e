#include "GroupFrame.h"

#include <QLabel>
#include <QPainter>

namespace {
constexpr int kCaptionIndent = 6;  // pixels from the left edge to the caption
}

CGroupFrame::CGroupFrame(const QString& title, QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    m_pCaption = new QLabel(title, this);
    m_pCaption->setTextFormat(Qt::PlainText);
    m_pCaption->setAutoFillBackground(true);
    m_pCaption->setContentsMargins(2, 0, 2, 0);
    m_pCaption->adjustSize();
    m_pCaption->move(kCaptionIndent, 0);
}

QString CGroupFrame::title() const { return m_pCaption->text(); }

void CGroupFrame::RaiseCaption() { m_pCaption->raise(); }

void CGroupFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int top = fontMetrics().height() / 2;
    const QRect box(0, top, width() - 1, height() - top - 1);
    // Etched: a shadow line with a light line one pixel inside and below it.
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(box.translated(1, 1).adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(box.adjusted(0, 0, -1, -1));
}
