#include "CurveExport.h"

#include "Csv.h"
#include "CurveCsv.h"
#include "Ngspice.h"
#include "SafeFile.h"

#include <QBuffer>
#include <QChartView>
#include <QImage>
#include <QFile>
#include <QPainter>
#include <QSvgGenerator>
#include <fmt/format.h>

namespace {


}  // namespace

std::string CurveCsv(const CurvePlotData& data, const std::vector<CurvePoint>& simulated)
{
    return CurveCsv(data.exported, data.written, simulated);
}

std::string CurveCsv(const CurvePlotData& data, const std::vector<CurvePoint>& simulated,
                     const std::vector<NamedCurve>& others)
{
    std::string out = CurveCsv(data, simulated);
    // The columns' formats of the rows before: nine significant digits.
    for (const NamedCurve& curve : others) {
        const std::string series = CsvField(curve.series.toStdString());
        for (const CurvePoint& p : *curve.points)
            fmt::format_to(std::back_inserter(out), "{},{:.9g},{:.9g}\n", series, p.current, p.voltage);
    }
    return out;
}

std::string SurgeCsv(const std::vector<SurgeSample>& samples)
{
    std::string out = "time_s,voltage_V,current_A\n";
    // Nine significant digits, with an exponent where the number needs one: a time of 0.000008 s
    // is written as 8e-06. With no samples the heading line stands alone.
    for (const SurgeSample& s : samples)
        fmt::format_to(std::back_inserter(out), "{:.9g},{:.9g},{:.9g}\n", s.time, s.voltage, s.current);
    return out;
}

QString SaveChartPng(QChartView& view, const QString& path)
{
    // The view is drawn afresh at double size, not enlarged from screen pixels: 600 by 400 on
    // screen gives 1200 by 800.
    const QSize size = view.size() * 2;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter has to let go of the image before it is encoded, hence the inner block.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        view.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), view.rect());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QStringLiteral("the image could not be encoded");
    return SaveBytesToFile(path, bytes);
}

QString SaveChartSvg(QChartView& view, const QString& path, const QString& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(view.size());
    svg.setViewBox(QRect(QPoint(0, 0), view.size()));
    svg.setTitle(title);
    svg.setDescription(QStringLiteral("Made by mov"));
    {
        // The generator completes its document when the painter ends, so this block must close
        // before the bytes are saved.
        QPainter painter;
        if (!painter.begin(&svg))
            return QStringLiteral("the drawing could not be started");
        view.render(&painter, QRectF(QPointF(0, 0), QSizeF(view.size())), view.rect());
    }
    return SaveBytesToFile(path, bytes);
}

QString SaveTextFile(const QString& path, const std::string& text)
{
    return SaveBytesToFile(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

QString SaveBytesToFile(const QString& path, const QByteArray& bytes)
{
    // The library's own save: beside the old file and renamed over it, owner, mode and ACLs kept.
    const std::string error = SaveFileAtomically(QFile::encodeName(path).toStdString(),
                                                 std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return QString::fromStdString(error);
}
