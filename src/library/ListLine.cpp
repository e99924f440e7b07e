#include "ListLine.h"

#include <QApplication>
#include <QFontMetrics>

QFont ListFont() { return QApplication::font(); }

QSize MeasureListLine(const QPaintDevice* surface)
{
    const QFont font = ListFont();
    // A surface of its own resolution (a printer) measures in its own units.
    const QFontMetrics fm = surface ? QFontMetrics(font, surface) : QFontMetrics(font);
    return {fm.horizontalAdvance(QStringLiteral("MMM")), fm.height()};
}
