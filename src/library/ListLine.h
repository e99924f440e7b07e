#pragma once

#include <QColor>
#include <QFont>
#include <QSize>

class QPaintDevice;

// What the part list is drawn and measured with, shared by the document (its line pitch)
// and the view (its drawing), so neither needs the other for it.

// The font of the list lines.
QFont ListFont();

// The extent of "MMM" in the list font on the given surface; null: the screen.
QSize MeasureListLine(const QPaintDevice* surface);

// The current part's name is black, every other one grey.
inline QColor ListLineColor(bool current) { return current ? QColor(0, 0, 0) : QColor(100, 100, 100); }

// The list is a white sheet in every theme, so the black and grey names stay legible.
inline QColor ListSheetColor() { return QColor(255, 255, 255); }
