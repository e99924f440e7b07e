#pragma once

#include <QDate>
#include <QRectF>
#include <QString>

class CCurveDock;
class QPainter;
class QPagedPaintDevice;

// One page for a part, as the V/I Curve window shows it: the part's values, the readout,
// the V/I plot and, when a surge has run, the surge plot, with the library's name and the
// date. Black text on white, the plots as drawn (their lines differ in style as well as
// colour), so a black-and-white printer keeps it legible.
void PaintPartSheet(QPainter& painter, const QRectF& page, CCurveDock& dock, const QString& library, const QDate& date);
// On a printer or PDF writer, its first page; the reason on failure, empty on success.
QString PrintPartSheet(QPagedPaintDevice& device, CCurveDock& dock, const QString& library, const QDate& date);
// As a PDF file (A4), written whole or not at all.
QString SavePartSheetPdf(const QString& path, CCurveDock& dock, const QString& library, const QDate& date);
