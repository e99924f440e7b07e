#include "DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>

QFont DialogFont()
{
    // A condensed face first: at 8 points it has the 6 x 13 base units the dialog layouts
    // were drawn for, so labels fit and the sample graph fills its frame exactly.
    QFont font(QStringLiteral("Sans Serif"));
    font.setFamilies(QStringList{QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics fm(font);
    // The average width of the 52 letters, rounded as the old platform rounded it.
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, fm.height()};
}

namespace {
// a * b / c rounded to the nearest integer, halves away from zero.
int MulDivRounded(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : -((-product + half) / c));
}
}  // namespace

int DluToPixelsX(int units, const DialogBaseUnits& base) { return MulDivRounded(units, base.cx, 4); }
int DluToPixelsY(int units, const DialogBaseUnits& base) { return MulDivRounded(units, base.cy, 8); }

QPoint DluToPixels(QPoint units, const DialogBaseUnits& base)
{
    return {DluToPixelsX(units.x(), base), DluToPixelsY(units.y(), base)};
}

QSize DluToPixels(QSize units, const DialogBaseUnits& base)
{
    return {DluToPixelsX(units.width(), base), DluToPixelsY(units.height(), base)};
}

QRect DluToPixels(const QRect& units, const DialogBaseUnits& base)
{
    const QPoint topLeft = DluToPixels(units.topLeft(), base);
    const QPoint end = DluToPixels(QPoint(units.x() + units.width(), units.y() + units.height()), base);
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}
