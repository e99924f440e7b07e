#include "SpreadTab.h"

#include "CurveChart.h"
#include "CurveExport.h"
#include "FoldingChoices.h"
#include "Messages.h"
#include "PlotView.h"

#include <QAreaSeries>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QToolButton>
#include <QPen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBarColour(0x1f, 0x77, 0xb4);
const QColor kMedianColour(0x20, 0x20, 0x20);
const QColor kLimitColour(0xd6, 0x27, 0x28);

double FigureOf(const SampleFigures& s, CSpreadTab::Figure figure)
{
    switch (figure) {
    case CSpreadTab::Figure::Peak: return s.peak;
    case CSpreadTab::Figure::Energy: return s.energy;
    default: return s.clamp;
    }
}

const char* UnitOf(CSpreadTab::Figure figure)
{
    return figure == CSpreadTab::Figure::Peak ? "A" : figure == CSpreadTab::Figure::Energy ? "J" : "V";
}

// "561.2 V to 600.3 V: min 561.2 V, 5 % 565.0 V, ..." of one figure.
QString SpreadText(const FigureSpread& s, const QString& unit, int digits)
{
    const auto f = [&](double v) { return FormatSi(v, unit, digits); };
    return QStringLiteral("min %1, 5 % %2, median %3, 95 % %4, max %5 (mean %6)")
        .arg(f(s.min), f(s.p5), f(s.p50), f(s.p95), f(s.max), f(s.mean));
}

QString Share(std::size_t k, std::size_t n)
{
    return QStringLiteral("%1 of %2 (%3 %)").arg(k).arg(n).arg(n ? 100.0 * static_cast<double>(k) / static_cast<double>(n) : 0.0, 0, 'g', 3);
}

}  // namespace

CSpreadTab::CSpreadTab(NgspiceOptions& options, QWidget* parent) : CDockTab(options, parent)
{
    setObjectName(QStringLiteral("spreadTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_pChart = new QChart;
    m_pChart->setMargins(QMargins(4, 4, 4, 4));
    m_pChart->layout()->setContentsMargins(0, 0, 0, 0);
    m_pChart->setBackgroundRoundness(0);
    m_pChart->legend()->setAlignment(Qt::AlignBottom);
    m_pAxisX = new QValueAxis;
    m_pAxisX->setTruncateLabels(false);
    m_pAxisY = new QValueAxis;
    m_pAxisY->setLabelFormat(QStringLiteral("%g"));
    m_pAxisY->setTruncateLabels(false);
    m_pChart->addAxis(m_pAxisX, Qt::AlignBottom);
    m_pChart->addAxis(m_pAxisY, Qt::AlignLeft);
    KeepRoundTicks(m_pAxisX, 6);
    KeepRoundTicks(m_pAxisY, 5);
    // The bars: a step outline filled down to zero.
    m_pUpper = new QLineSeries(m_pChart);
    m_pBars = new QAreaSeries(m_pUpper);
    m_pBars->setName(QStringLiteral("Samples"));
    QColor fill = kBarColour;
    fill.setAlpha(110);
    m_pBars->setBrush(fill);
    m_pBars->setPen(LinePen(kBarColour, 1.2));
    m_pPercentiles = new QLineSeries;
    m_pPercentiles->setName(QStringLiteral("5 % and 95 %"));
    m_pPercentiles->setPen(LinePen(kMedianColour, 1.2, Qt::DashLine));
    m_pMedian = new QLineSeries;
    m_pMedian->setName(QStringLiteral("Median"));
    m_pMedian->setPen(LinePen(kMedianColour, 1.8));
    m_pLimit = new QLineSeries;
    m_pLimit->setName(QStringLiteral("Clamp limit"));
    m_pLimit->setPen(LinePen(kLimitColour, 1.8));
    for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(m_pBars), static_cast<QAbstractSeries*>(m_pPercentiles),
                                    static_cast<QAbstractSeries*>(m_pMedian), static_cast<QAbstractSeries*>(m_pLimit)}) {
        m_pChart->addSeries(series);
        series->attachAxis(m_pAxisX);
        series->attachAxis(m_pAxisY);
    }
    m_pView = MakePlotView(m_pChart, this);
    m_pView->readOff = [this](QPointF value) { return ReadAt(value.x()); };
    layout->addWidget(m_pView, 1);

    m_pControls = new QWidget(this);
    m_pControls->setObjectName(QStringLiteral("spreadChoices"));
    auto* grid = new QGridLayout(m_pControls);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    const auto label = [&](const QString& text, QWidget* field, int row, int column, QWidget* box = nullptr) {
        auto* l = new QLabel(text, m_pControls);
        l->setBuddy(field);
        grid->addWidget(l, row, column);
        grid->addWidget(box ? box : field, row, column + 1);
    };
    m_pSamples = new QSpinBox(m_pControls);
    m_pSamples->setObjectName(QStringLiteral("samples"));
    // movlib takes more; a window's run of 100,000 already takes a while on every core.
    m_pSamples->setRange(0, 100000);
    m_pSamples->setSingleStep(100);
    m_pSamples->setSpecialValueText(QStringLiteral("off"));
    m_pSamples->setToolTip(QStringLiteral("Surge also runs this many samples of the part, V1 and V2 drawn within the Surge tab's "
                                          "tolerance (0: off)"));
    m_pSeed = new QLineEdit(QStringLiteral("1"), m_pControls);
    m_pSeed->setObjectName(QStringLiteral("seed"));
    m_pSeed->setToolTip(QStringLiteral("The same seed draws the same samples, here and in movlib surge --samples"));
    m_pDistribution = new QComboBox(m_pControls);
    m_pDistribution->setObjectName(QStringLiteral("distribution"));
    m_pDistribution->addItem(QStringLiteral("uniform"), static_cast<int>(SampleDistribution::Uniform));
    m_pDistribution->addItem(QStringLiteral("gauss"), static_cast<int>(SampleDistribution::Gauss));
    m_pDistribution->setToolTip(QStringLiteral("Uniform within the tolerance, or normal with the tolerance as 3 sigma"));
    auto* limitBox = new QWidget(m_pControls);
    auto* limitRow = new QHBoxLayout(limitBox);
    limitRow->setContentsMargins(0, 0, 0, 0);
    limitRow->setSpacing(3);
    m_pClampLimit = new QLineEdit(limitBox);
    m_pClampLimit->setObjectName(QStringLiteral("clampLimit"));
    m_pClampLimit->setPlaceholderText(QStringLiteral("none"));
    m_pClampLimit->setToolTip(QStringLiteral("The share of samples that clamp above this voltage (what the protected input withstands)"));
    limitRow->addWidget(m_pClampLimit, 1);
    limitRow->addWidget(new QLabel(QStringLiteral("V"), limitBox));
    m_pFigure = new QComboBox(m_pControls);
    m_pFigure->setObjectName(QStringLiteral("figure"));
    m_pFigure->addItem(QStringLiteral("clamping voltage"), static_cast<int>(Figure::Clamp));
    m_pFigure->addItem(QStringLiteral("peak current"), static_cast<int>(Figure::Peak));
    m_pFigure->addItem(QStringLiteral("energy"), static_cast<int>(Figure::Energy));
    m_pFigure->setToolTip(QStringLiteral("The figure the histogram shows"));
    // The keys keep clear of the menu bar's, the buttons' and the Surge tab's.
    label(QStringLiteral("Sa&mples"), m_pSamples, 0, 0);
    label(QStringLiteral("See&d"), m_pSeed, 0, 2);
    label(QStringLiteral("Distri&bution"), m_pDistribution, 1, 0);
    label(QStringLiteral("&Clamp limit"), m_pClampLimit, 1, 2, limitBox);
    label(QStringLiteral("Histo&gram of"), m_pFigure, 2, 0);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    for (QComboBox* combo : {m_pDistribution, m_pFigure})
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pDistribution->setMinimumContentsLength(6);
    m_pFigure->setMinimumContentsLength(9);
    for (QWidget* w : std::initializer_list<QWidget*>{m_pSamples, m_pSeed, m_pDistribution, m_pClampLimit, m_pFigure})
        w->setStatusTip(w->toolTip());
    connect(m_pFigure, &QComboBox::currentIndexChanged, this, [this] {
        m_pView->NewPlot();
        Show();
    });
    m_pChoices = new CFoldingChoices(m_pControls, m_pView, this);
    m_pChoices->summary = [this] { return ChoicesText(); };
    grid->addWidget(m_pChoices->FoldButton(), 2, 3, Qt::AlignRight);
    layout->addWidget(m_pChoices);
    Show();
}

QString CSpreadTab::ChoicesText() const
{
    if (m_pSamples->value() == 0)
        return QStringLiteral("samples off");
    QString text = QStringLiteral("%1 samples, %2, seed %3").arg(m_pSamples->value()).arg(m_pDistribution->currentText(), m_pSeed->text().trimmed());
    if (const QString limit = m_pClampLimit->text().trimmed(); !limit.isEmpty())
        text += QStringLiteral(", clamp limit %1 V").arg(limit);
    return text + QStringLiteral(", histogram of ") + m_pFigure->currentText();
}

std::optional<SampleRequest> CSpreadTab::Request(QString* why) const
{
    SampleRequest request;
    request.count = static_cast<std::size_t>(m_pSamples->value());
    // No samples: the other fields do not matter.
    if (request.count == 0)
        return request;
    bool ok = false;
    const QString seed = m_pSeed->text().trimmed();
    request.seed = seed.toULongLong(&ok);
    if (!ok) {
        if (why)
            *why = QStringLiteral("the seed \"%1\" is not a whole number of 0 or more").arg(seed);
        return std::nullopt;
    }
    request.distribution = static_cast<SampleDistribution>(m_pDistribution->currentData().toInt());
    if (const QString limit = m_pClampLimit->text().trimmed(); !limit.isEmpty()) {
        const double value = limit.toDouble(&ok);
        if (!ok || !(value > 0) || !std::isfinite(value)) {
            if (why)
                *why = QStringLiteral("the clamp limit \"%1\" is not a positive number of volts").arg(limit);
            return std::nullopt;
        }
        request.clampLimit = value;
    }
    return request;
}

void CSpreadTab::SetPart(const CMovObj* part, bool otherPart)
{
    if (part)
        m_part = *part;
    else
        m_part.reset();
    if (otherPart) {
        m_run.reset();
        m_summary.reset();
    }
    m_pChoices->Refit(m_run.has_value());
}

void CSpreadTab::Draw(const QString& title, bool beingEdited)
{
    if (!m_part)
        return;
    m_pView->NewPlot();
    if (m_run)
        Show();
    else {
        Show();
        m_pChart->setTitle(beingEdited ? title : title + QStringLiteral(": set Samples, press Surge"));
    }
}

void CSpreadTab::SetRun(const SpreadRun& run)
{
    m_run = run;
    m_summary.reset();
    m_pView->NewPlot();
    Show();
    m_pChoices->Refit(true, true);
}

std::optional<MonteCarloSummary> CSpreadTab::Summary() const
{
    if (!m_run)
        return std::nullopt;
    // Sorting every figure of many samples each time the table is filled would be felt.
    if (!m_summary)
        m_summary = Summarize(m_run->samples, m_run->samples.size(), m_run->request.clampLimit);
    return m_summary;
}

QString CSpreadTab::Title() const
{
    QString title = m_part ? PartName(*m_part) : QString();
    if (!m_run)
        return title;
    const SurgeSetup& s = m_run->setup;
    return title + QStringLiteral(": %1 samples of %2 %3, %4 \u00b1%5 %")
                       .arg(m_run->samples.size())
                       .arg(QString::fromLatin1(WaveRow(s.wave).name), FormatSi(s.level, QString::fromLatin1(WaveRow(s.wave).unit)),
                            QString::fromLatin1(SampleDistributionName(m_run->request.distribution)))
                       .arg(s.tolerance, 0, 'g', 3);
}

void CSpreadTab::Show()
{
    const Figure figure = static_cast<Figure>(m_pFigure->currentData().toInt());
    m_strUnit = QString::fromLatin1(UnitOf(figure));
    m_bins.clear();
    std::vector<double> values;
    if (m_run)
        for (const SampleFigures& s : m_run->samples)
            if (s.ran && std::isfinite(FigureOf(s, figure)))
                values.push_back(FigureOf(s, figure));
    m_pChart->setTitle(Title());
    if (values.empty()) {
        for (QLineSeries* series : {m_pUpper, m_pMedian, m_pPercentiles, m_pLimit})
            series->clear();
        m_pAxisX->setLabelFormat(QStringLiteral("%g ") + m_strUnit);
        ApplyRoundAxis(m_pAxisX, MakeRoundAxis(0, 1, 5));
        ApplyRoundAxis(m_pAxisY, MakeRoundAxis(0, 10, 5));
        m_dScale = 1;
        return;
    }
    std::sort(values.begin(), values.end());
    // The square root of the count, from 5 to 40 bins, of equal width from min to max.
    const std::size_t bins = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(std::sqrt(values.size()))), 5, 40);
    double low = values.front(), high = values.back();
    if (!(high > low)) {
        const double half = std::max(std::fabs(low) * 1e-3, 1e-12);
        low -= half;
        high += half;
    }
    const double width = (high - low) / static_cast<double>(bins);
    m_bins.resize(bins);
    for (std::size_t b = 0; b < bins; ++b)
        m_bins[b] = {low + width * static_cast<double>(b), b + 1 == bins ? high : low + width * static_cast<double>(b + 1), 0};
    for (const double v : values)
        ++m_bins[std::min(bins - 1, static_cast<std::size_t>((v - low) / width))].count;

    // An SI prefix on the axis, as on the surge plot: 1.2 kJ, not 1200 J.
    m_dScale = SetPrefixedLabels(m_pAxisX, std::max(std::fabs(low), std::fabs(high)), m_strUnit);

    std::size_t most = 0;
    QList<QPointF> outline;
    outline.append({m_bins.front().low / m_dScale, 0});
    for (const Bin& b : m_bins) {
        outline.append({b.low / m_dScale, static_cast<double>(b.count)});
        outline.append({b.high / m_dScale, static_cast<double>(b.count)});
        most = std::max(most, b.count);
    }
    outline.append({m_bins.back().high / m_dScale, 0});
    m_pUpper->replace(outline);
    const FigureSpread spread = SpreadOf(values);
    const double top = static_cast<double>(most) * 1.1 + 1;
    const auto vertical = [&](double at) { return QList<QPointF>{{at / m_dScale, 0}, {at / m_dScale, top}}; };
    m_pMedian->replace(vertical(spread.p50));
    // Both percentiles in one series: down, along the axis and up again.
    QList<QPointF> percentiles = vertical(spread.p5);
    std::reverse(percentiles.begin(), percentiles.end());
    percentiles.append(vertical(spread.p95));
    m_pPercentiles->replace(percentiles);
    double from = low, to = high;
    const bool limitShown = figure == Figure::Clamp && m_run->request.clampLimit;
    if (limitShown) {
        m_pLimit->replace(vertical(*m_run->request.clampLimit));
        from = std::min(from, *m_run->request.clampLimit);
        to = std::max(to, *m_run->request.clampLimit);
    } else {
        m_pLimit->clear();
    }
    const auto markers = m_pChart->legend()->markers(m_pLimit);
    for (QLegendMarker* marker : markers)
        marker->setVisible(limitShown);
    const double margin = (to - from) * 0.04;
    ApplyRoundAxis(m_pAxisX, MakeRoundAxis((from - margin) / m_dScale, (to + margin) / m_dScale, 6));
    ApplyRoundAxis(m_pAxisY, MakeRoundAxis(0, top, 5));
    ConnectLegendToggles(m_pChart);
}

std::optional<ReadOff> CSpreadTab::ReadAt(double x) const
{
    const double value = x * m_dScale;
    for (const Bin& b : m_bins)
        if (value >= b.low && value <= b.high) {
            ReadOff read;
            read.point = {x, static_cast<double>(b.count)};
            read.series = m_pUpper;
            const std::size_t n = m_run ? m_run->samples.size() : 0;
            read.text = QStringLiteral("%1 to %2: %3 sample(s), %4 %")
                            .arg(FormatSi(b.low, m_strUnit, 4), FormatSi(b.high, m_strUnit, 4))
                            .arg(b.count)
                            .arg(n ? 100.0 * static_cast<double>(b.count) / static_cast<double>(n) : 0.0, 0, 'g', 3);
            return read;
        }
    return std::nullopt;
}

void CSpreadTab::AddReadout(ReadoutRows& rows) const
{
    const std::optional<MonteCarloSummary> summary = Summary();
    if (!m_part || !summary)
        return;
    const SpreadRun& run = *m_run;
    rows.emplace_back(QStringLiteral("Monte Carlo"),
                      QStringLiteral("%1 samples, %2, seed %3, V1 and V2 within \u00b1%4 %; %5 ran")
                          .arg(run.samples.size())
                          .arg(QString::fromLatin1(SampleDistributionName(run.request.distribution)))
                          .arg(run.request.seed)
                          .arg(run.setup.tolerance, 0, 'g', 3)
                          .arg(summary->ran));
    if (summary->clamp.count > 0) {
        rows.emplace_back(QStringLiteral("Clamp spread"), SpreadText(summary->clamp, QStringLiteral("V"), 4));
        rows.emplace_back(QStringLiteral("Peak current spread"), SpreadText(summary->peak, QStringLiteral("A"), 4));
        rows.emplace_back(QStringLiteral("Energy spread"), SpreadText(summary->energy, QStringLiteral("J"), 4));
        if (summary->leakage.count > 0)
            rows.emplace_back(QStringLiteral("Leakage spread"), SpreadText(summary->leakage, QStringLiteral("A"), 3));
    }
    rows.emplace_back(QStringLiteral("Samples past the varistor end"), Share(summary->pastEnd, summary->ran));
    if (run.request.clampLimit)
        rows.emplace_back(QStringLiteral("Clamp above %1").arg(FormatSi(*run.request.clampLimit, QStringLiteral("V"), 4)),
                          Share(summary->overLimit, summary->ran));
    QStringList corners;
    for (const SurgeCorner& c : run.corners)
        corners << QStringLiteral("x %1: %2").arg(c.scale, 0, 'g', 3).arg(FormatSi(c.peakVoltage, QStringLiteral("V"), 4));
    if (!corners.isEmpty())
        rows.emplace_back(QStringLiteral("Corners' clamp"), corners.join(QStringLiteral(", ")));
}

QString CSpreadTab::FiguresText() const
{
    const std::optional<MonteCarloSummary> summary = Summary();
    if (!m_part || !summary || summary->clamp.count == 0)
        return {};
    const std::optional<double> limit = m_run->request.clampLimit;
    // Plain numbers, no SI prefix: what a spreadsheet computes with.
    const auto number = [](double v) { return QString::number(v, 'g', 6); };
    QStringList header = {QStringLiteral("Figure"), QStringLiteral("Unit"), QStringLiteral("Samples"), QStringLiteral("Min"),
                          QStringLiteral("5 %"), QStringLiteral("Median"), QStringLiteral("95 %"), QStringLiteral("Max"),
                          QStringLiteral("Mean")};
    if (limit)
        header << QStringLiteral("Above %1 V (%)").arg(number(*limit));
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    const auto row = [&](const QString& name, const char* unit, const FigureSpread& s, bool clamp) {
        if (s.count == 0)
            return;
        QStringList cells = {name, QString::fromLatin1(unit), QString::number(s.count), number(s.min), number(s.p5),
                             number(s.p50), number(s.p95), number(s.max), number(s.mean)};
        if (limit)
            cells << (clamp && summary->ran ? number(100.0 * static_cast<double>(summary->overLimit) / static_cast<double>(summary->ran))
                            : QString());
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    };
    row(QStringLiteral("Clamping voltage"), "V", summary->clamp, true);
    row(QStringLiteral("Peak current"), "A", summary->peak, false);
    row(QStringLiteral("Energy"), "J", summary->energy, false);
    row(QStringLiteral("Leakage"), "A", summary->leakage, false);
    return text;
}

QString CSpreadTab::ExportTo(const QString& path)
{
    if (!m_run)
        return QStringLiteral("There are no Monte Carlo samples to export yet: set Samples and press Surge.");
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString why;
    if (suffix == u"png") {
        why = SaveChartPng(*m_pView, path);
    } else if (suffix == u"svg") {
        why = SaveChartSvg(*m_pView, path, m_pChart->title());
    } else if (suffix == u"csv") {
        // A row per sample, as movlib surge --samples --format csv writes it.
        why = SaveTextFile(path, SamplesCsv(m_run->samples));
    } else {
        return QStringLiteral("Cannot export to %1: the name must end in .png, .svg or .csv.").arg(QDir::toNativeSeparators(path));
    }
    if (!why.isEmpty())
        return FileErrorMessage(QStringLiteral("Cannot export to"), path, why);
    return {};
}

std::any CSpreadTab::KeepState() const { return m_run; }

void CSpreadTab::RestoreState(const std::any& state)
{
    const auto* run = std::any_cast<std::optional<SpreadRun>>(&state);
    m_run = run ? *run : std::nullopt;
    m_summary.reset();
    m_pView->NewPlot();
    m_pChoices->Refit(m_run.has_value());
}

std::vector<std::pair<QString, QString>> CSpreadTab::Choices() const
{
    return {{QStringLiteral("Samples"), QString::number(m_pSamples->value())},
            {QStringLiteral("Seed"), m_pSeed->text().trimmed()},
            {QStringLiteral("Distribution"), m_pDistribution->currentText()},
            {QStringLiteral("ClampLimit"), m_pClampLimit->text().trimmed()},
            {QStringLiteral("Histogram"), QString::number(m_pFigure->currentIndex())},
            {QStringLiteral("MonteCarloFolded"), m_pChoices->IsFoldedByHand() ? QStringLiteral("1") : QStringLiteral("0")}};
}

void CSpreadTab::SetChoices(const std::vector<std::pair<QString, QString>>& choices)
{
    for (const auto& [key, value] : choices) {
        bool ok = false;
        if (key == u"Samples") {
            if (const int n = value.toInt(&ok); ok && n >= 0)
                m_pSamples->setValue(n);
        } else if (key == u"Seed") {
            m_pSeed->setText(value);
        } else if (key == u"Distribution") {
            if (const int i = m_pDistribution->findText(value); i >= 0)
                m_pDistribution->setCurrentIndex(i);
        } else if (key == u"ClampLimit") {
            m_pClampLimit->setText(value);
        } else if (key == u"Histogram") {
            if (const int i = value.toInt(&ok); ok && i >= 0 && i < m_pFigure->count())
                m_pFigure->setCurrentIndex(i);
        } else if (key == u"MonteCarloFolded" && value == u"1") {
            m_pChoices->SetFolded(true);
        }
    }
}
