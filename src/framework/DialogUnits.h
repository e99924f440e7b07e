#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

// Dialog templates are laid out in dialog units; these turn them into pixels from the
// dialog font, the way the old platform did: x = units * average char width / 4,
// y = units * char height / 8, each rounded to the nearest pixel. A rectangle converts its
// edges, so neighbouring controls keep their shared edges.
struct DialogBaseUnits {
    int cx = 0;  // average character width in pixels
    int cy = 0;  // character height in pixels
};

// The dialogs' font: an 8-point sans face.
QFont DialogFont();

DialogBaseUnits BaseUnitsOf(const QFont& font);

int DluToPixelsX(int units, const DialogBaseUnits& base);
int DluToPixelsY(int units, const DialogBaseUnits& base);
QPoint DluToPixels(QPoint units, const DialogBaseUnits& base);
QSize DluToPixels(QSize units, const DialogBaseUnits& base);
QRect DluToPixels(const QRect& units, const DialogBaseUnits& base);
