#include "SampleGraph.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <initializer_list>

namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);

QFont LabelFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    // Hard edges keep the picture to its three colours.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Draws one line of text with its ink centred in box, narrowed (never widened) to fit
// the box's width, so the layout holds whatever sans face the machine has.
void DrawLabel(QPainter& p, const QString& text, const QRectF& box, QRgb color)
{
    const QFontMetricsF fm(p.font());
    const QRectF ink = fm.tightBoundingRect(text);
    const double sx = ink.width() > box.width() ? box.width() / ink.width() : 1.0;
    const double sy = ink.height() > box.height() ? box.height() / ink.height() : 1.0;
    p.save();
    p.setPen(QColor(color));
    p.translate(box.center());
    p.scale(sx, sy);
    p.drawText(-ink.center(), text);
    p.restore();
}

// A round dot about five pixels across, set pixel by pixel so it stays sharp.
void DrawDot(QPainter& p, QPoint centre)
{
    for (int dy = -2; dy <= 2; ++dy) {
        const int half = (dy == -2 || dy == 2) ? 1 : 2;
        p.drawLine(centre.x() - half, centre.y() + dy, centre.x() + half, centre.y() + dy);
    }
}

void DrawStack(QPainter& p, std::initializer_list<const char*> lines, int centreX, int top,
               QRgb color, int width = 40)
{
    constexpr int kLinePitch = 9;
    int y = top;
    for (const char* line : lines) {
        DrawLabel(p, QString::fromLatin1(line), QRectF(centreX - width / 2.0, y, width, 8), color);
        y += kLinePitch;
    }
}

}  // namespace

CSampleGraph::CSampleGraph(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QImage CSampleGraph::Picture()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(LabelFont());
    p.setPen(QPen(QColor(kBlack), 0));

    // Axes.
    p.drawLine(34, 11, 34, 89);
    p.drawLine(34, 89, 270, 89);

    // The curve: nearly level through the nominal region, then turning up.
    const QPolygon curve({QPoint(45, 54), QPoint(130, 54), QPoint(217, 53), QPoint(229, 52),
                          QPoint(240, 49), QPoint(249, 45), QPoint(256, 39), QPoint(260, 33)});
    p.drawPolyline(curve);
    DrawDot(p, {52, 53});
    DrawDot(p, {217, 53});

    // Axis captions: Log V reads upward beside the vertical axis.
    p.save();
    p.translate(17.5, 49.5);
    p.rotate(-90);
    DrawLabel(p, QStringLiteral("Log V"), QRectF(-14, -5, 28, 10), kBlack);
    p.restore();
    DrawLabel(p, QStringLiteral("Log I"), QRectF(144, 98, 22, 10), kBlack);

    DrawStack(p, {"Low I/V", "Point"}, 57, 29, kBlack);
    DrawStack(p, {"High I/V", "Point"}, 217, 29, kBlack);
    DrawStack(p, {"Upturn", "Current", "Point"}, 217, 60, kBlack);

    DrawLabel(p, QStringLiteral("Nominal Operating Region"), QRectF(81, 57, 107, 9), kRed);
    DrawStack(p, {"Upturn", "Region"}, 252, 52, kRed, 27);
    p.end();

    // Whatever the font engine did at glyph edges, keep to the three colours.
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const QRgb c = line[x];
            if (c == kWhite || c == kBlack || c == kRed)
                continue;
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            if (r > 127 && g < 128 && b < 128)
                line[x] = kRed;
            else
                line[x] = (r + g + b) / 3 < 128 ? kBlack : kWhite;
        }
    }
    return image;
}

void CSampleGraph::paintEvent(QPaintEvent*)
{
    // Unscaled from the top left; a smaller widget cuts the picture, a larger one
    // leaves the rest as it was.
    QPainter p(this);
    p.drawImage(QPoint(0, 0), Picture());
}
