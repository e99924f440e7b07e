#include "Latin1.h"
#include "ListLine.h"
#include "MovObj.h"

#include <QFontMetrics>
#include <QPainter>

void CMovObj::Draw(QPainter& dc) const
{
    dc.setPen(ListLineColor(m_bCurrent));
    // The label is the text's top-left corner.
    dc.drawText(QPoint(m_ptLabel.x, m_ptLabel.y + dc.fontMetrics().ascent()), FromLatin1(m_strName));
}
