#include "Latin1.h"
#include "MovObj.h"

#include <QFontMetrics>
#include <QPainter>

void CMovObj::Draw(QPainter& dc) const
{
    dc.setPen(m_bCurrent ? QColor(0, 0, 0) : QColor(100, 100, 100));
    // The label is the text's top-left corner.
    dc.drawText(QPoint(m_ptLabel.x, m_ptLabel.y + dc.fontMetrics().ascent()), FromLatin1(m_strName));
}
