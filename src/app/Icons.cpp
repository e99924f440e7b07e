/*
 * Paints the program's icons and emblem with QPainter, so they need no image files. Each drawing
 * starts on a transparent canvas; the larger pictures are laid out on a grid of 32 or 64 units and
 * scaled to the requested size, while the toolbar drawings use plain pixel positions. The window
 * icons collect several sizes of one drawing, and a toolbar icon prefers the desktop theme over
 * the drawing here.
 */
#include "Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// A new QPixmap holds undefined pixels, so it is cleared before anything is painted on it.
QPixmap Canvas(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

QPixmap Varistor(int size)
{
    QPixmap pm = Canvas(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are given on a 32 x 32 grid: size 48 gives a scale of 1.5, and the 2-unit pen comes
    // out 3 pixels wide.
    const qreal s = size / 32.0;
    p.scale(s, s);
    p.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(16, 1), QPointF(16, 8));    // lead above
    p.drawLine(QPointF(16, 24), QPointF(16, 31));  // lead below
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11, 8, 10, 16));  // the body
    // The diagonal with its bent end marks a voltage-dependent resistor.
    QPainterPath slash;
    slash.moveTo(5, 27);
    slash.lineTo(24, 6);
    slash.lineTo(29, 6);
    // Without this the open slash would be filled with the white left over from the body, as a
    // painter closes a path in order to fill it.
    p.setBrush(Qt::NoBrush);
    p.drawPath(slash);
    return pm;
}

QPixmap Page(int size)
{
    QPixmap pm = Canvas(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.scale(s, s);
    QPainterPath page;
    page.moveTo(5, 1);
    page.lineTo(21, 1);
    page.lineTo(27, 7);
    page.lineTo(27, 31);
    page.lineTo(5, 31);
    page.closeSubpath();
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(page);
    // The fold: it joins the two ends of the slanted corner, (21, 1) and (27, 7).
    p.drawPolyline(QPolygonF({QPointF(21, 1), QPointF(21, 7), QPointF(27, 7)}));
    p.setPen(Qt::darkBlue);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(7);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(5, 8, 22, 9), Qt::AlignCenter, QStringLiteral("DOC1"));
    p.setPen(QPen(Qt::gray, 1));
    // Gives three lines, at y = 20, 23 and 26; the next, 29, is past the limit.
    for (int y = 20; y <= 28; y += 3)
        p.drawLine(QPointF(8, y), QPointF(24, y));
    return pm;
}
}

QIcon MainIcon()
{
    QIcon icon;
    // Each size is painted afresh, so the small icons are not shrunken copies of a large one.
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(Varistor(size));
    return icon;
}

QIcon DocumentIcon()
{
    QIcon icon;
    for (int size : {16, 32})
        icon.addPixmap(Page(size));
    return icon;
}

QPixmap EmblemPixmap(int size)
{
    QPixmap pm = Canvas(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 64.0;
    p.scale(s, s);
    QPainterPath shield;
    shield.moveTo(32, 2);
    shield.lineTo(60, 10);
    shield.cubicTo(60, 38, 48, 54, 32, 62);
    shield.cubicTo(16, 54, 4, 38, 4, 10);
    shield.closeSubpath();
    // The red ground and the stripes are painted across the whole square and cut to the shield by
    // this clip.
    p.setClipPath(shield);
    p.fillRect(QRectF(0, 0, 64, 64), QColor(200, 20, 20));
    p.setPen(QPen(QColor(255, 235, 235), 4));
    // Eleven diagonals, from x = -64 to 56. They start left of the picture because a stripe has
    // moved 64 units to the right by the time it reaches the top.
    for (int x = -64; x < 64; x += 12)
        p.drawLine(QPointF(x, 64), QPointF(x + 64, 0));
    // Off again before the outline, or the outer half of its 2.5-unit pen would be clipped away.
    p.setClipping(false);
    p.setPen(QPen(QColor(110, 0, 0), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shield);
    return pm;
}

// The 1-pixel pen adds to a rectangle's size: 13 x 13 at (1, 1) covers pixels 1 to 14. Later
// shapes hide earlier ones, so the order within a case matters.
QPixmap ToolbarFallback(ToolImage image)
{
    QPixmap pm = Canvas(16, 15);
    QPainter p(&pm);
    const QPen ink(Qt::black, 1);
    p.setPen(ink);
    switch (image) {
    case ToolImage::New:
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
        p.drawPolyline(QPolygon({QPoint(10, 1), QPoint(10, 4), QPoint(13, 4)}));
        break;
    case ToolImage::Open:
        p.setBrush(QColor(255, 255, 128));
        p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(5, 3), QPoint(6, 5), QPoint(12, 5), QPoint(12, 13), QPoint(1, 13)}));
        p.setBrush(QColor(200, 170, 60));
        p.drawPolygon(QPolygon({QPoint(1, 13), QPoint(4, 8), QPoint(15, 8), QPoint(12, 13)}));
        break;
    case ToolImage::Save:
        p.setBrush(QColor(40, 60, 160));
        p.drawRect(1, 1, 13, 13);
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 7, 5);
        p.setBrush(QColor(180, 180, 180));
        p.drawRect(4, 9, 7, 5);
        break;
    case ToolImage::Cut:
        p.setRenderHint(QPainter::Antialiasing);
        p.drawLine(4, 1, 10, 10);
        p.drawLine(11, 1, 5, 10);
        p.drawEllipse(QPoint(4, 12), 2, 2);
        p.drawEllipse(QPoint(11, 12), 2, 2);
        break;
    case ToolImage::Copy:
        p.setBrush(Qt::white);
        p.drawRect(1, 1, 8, 9);
        p.drawRect(6, 4, 8, 10);
        break;
    case ToolImage::Paste:
        p.setBrush(QColor(160, 110, 50));
        p.drawRect(1, 2, 10, 12);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(4, 1, 4, 2);
        p.setBrush(Qt::white);
        p.drawRect(7, 6, 7, 8);
        break;
    case ToolImage::Print:
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 8, 5);
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(1, 6, 14, 6);
        p.setBrush(Qt::white);
        p.drawRect(4, 10, 8, 4);
        break;
    case ToolImage::About: {
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0, 0, 160));
        p.drawText(QRect(0, 0, 16, 15), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    return pm;
}

QIcon ToolbarIcon(ToolImage image)
{
    // Indexed by the enum's value, so the order must match ToolImage: Save is 2 and gives
    // "document-save". A new value needs a name here and a case in ToolbarFallback.
    static const char* const names[] = {"document-new", "document-open", "document-save", "edit-cut",
                                        "edit-copy",    "edit-paste",    "document-print", "help-about"};
    const QIcon fallback(ToolbarFallback(image));
    return QIcon::fromTheme(QString::fromLatin1(names[static_cast<int>(image)]), fallback);
}
