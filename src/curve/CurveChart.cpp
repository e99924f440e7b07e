#include "CurveChart.h"

#include "Ngspice.h"

#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QLineF>
#include <QGraphicsPathItem>
#include <QSet>
#include <QLineSeries>
#include <QCategoryAxis>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <cstdint>
#include <functional>
#include <limits>

namespace {

const QColor kModelColour(0x1f, 0x4e, 0xa0);
const QColor kDataColour(0xc0, 0x1c, 0x28);
const QColor kSimColour(0x2a, 0x9d, 0x3c);
const QColor kInomColour(0x60, 0x60, 0x60);
const QColor kLimitColour(0xa0, 0x40, 0x00);
const QColor kCurrentColour(0xd0, 0x70, 0x00);

QScatterSeries* MakeMarkers(const QString& name, const QColor& colour, qreal size)
{
    auto* series = new QScatterSeries;
    series->setName(name);
    series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    series->setMarkerSize(size);
    series->setColor(colour);
    series->setBorderColor(colour.darker(130));
    return series;
}

// Linear interpolation of y at x in points sorted by x; none outside them.
std::optional<double> Interpolate(const QList<QPointF>& points, double x)
{
    if (points.size() < 2 || x < points.front().x() || x > points.back().x())
        return std::nullopt;
    const auto after = std::lower_bound(points.begin(), points.end(), x,
                                        [](const QPointF& p, double value) { return p.x() < value; });
    if (after == points.begin())
        return after->y();
    const QPointF& b = *after;
    const QPointF& a = *(after - 1);
    return b.x() == a.x() ? b.y() : a.y() + (x - a.x()) / (b.x() - a.x()) * (b.y() - a.y());
}

// The steps an axis keeps to where it is too short for the ones it was made with.
const char* const kMaxStepsProperty = "maxSteps";

// Labels and titles are never cut to "...": the plots are laid out so that they fit.
void KeepWhole(QAbstractAxis* axis)
{
    axis->setTruncateLabels(false);
}

// A series that has nothing to show leaves the chart, and with it the legend (a hidden
// legend marker leaves a gap in Qt's legend layout). Back in the chart it takes `axes`,
// every axis where none are given.
void ShowSeries(QChart* chart, QXYSeries* series, bool shown, const QList<QAbstractAxis*>& axes = {})
{
    const bool inChart = chart->series().contains(series);
    if (shown && !inChart) {
        chart->addSeries(series);
        for (QAbstractAxis* axis : axes.isEmpty() ? chart->axes() : axes)
            series->attachAxis(axis);
    } else if (!shown && inChart) {
        // The chart gives up its ownership; the series stays for the next time.
        chart->removeSeries(series);
        series->setParent(chart);
    }
}

// "700 V", "1.25 mA", "2 kV": a tick's label on a log axis; `e` is the power of ten of the
// tick step, which sets the decimals shown.
// The SI prefixes from femto to exa, by powers of 1000; a runaway curve's currents pass tera.
constexpr const char* kSiPrefixes[] = {"f", "p", "n", "\u00b5", "m", "", "k", "M", "G", "T", "P", "E"};
constexpr int kLowestSiGroup = -5;
constexpr int kHighestSiGroup = 6;

QString LogTickText(double value, int e, const QString& unit, bool spaced)
{
    const int group =
        std::clamp(static_cast<int>(std::floor(std::log10(value) / 3 + 1e-9)), kLowestSiGroup, kHighestSiGroup);
    const double mantissa = value / std::pow(1000.0, group);
    return QString::number(mantissa, 'f', std::max(0, 3 * group - e)) + (spaced ? QStringLiteral(" ") : QString()) +
           QString::fromUtf8(kSiPrefixes[group - kLowestSiGroup]) + unit;
}

struct LogTick {
    double at;  // log10 of the value
    QString text;
};

// The ticks of a log axis over [lo, hi] (log10 of the values) `pixels` long: decades and
// 1-2-5 steps where their labels fit, every second or third decade where not even the
// decades fit, and 1-2-...-9 or finer linear steps where fewer than three labels would show.
// `extent` is a label's length along the axis. The other ticks of 1..9 per decade are the
// minor ones, unlabelled.
std::vector<LogTick> LogAxisTicks(double lo, double hi, double pixels, bool horizontal, const QString& unit, bool spaced,
                                  const std::function<double(const QString&)>& extent, std::vector<double>* minor)
{
    std::vector<LogTick> best;
    minor->clear();
    if (!(hi > lo) || !(pixels > 0) || hi - lo > 40)
        return best;
    const double eps = (hi - lo) * 1e-9;
    const double perDecade = pixels / (hi - lo);
    const auto pos = [&](double at) { return (at - lo) * perDecade; };
    // Room between neighbours; on the horizontal axis none centred on the left edge, where
    // it would run under the other axis's labels, nor past the right edge.
    const double scale = horizontal ? 1.25 : 1.0, gap = horizontal ? 6 : 3;
    const auto keep = [&](std::vector<LogTick> ticks) {
        if (horizontal)
            std::erase_if(ticks, [&](const LogTick& t) {
                return pos(t.at) < extent(t.text) / 2 + 2 || pos(t.at) + extent(t.text) / 2 > pixels + 2;
            });
        return ticks;
    };
    const auto fits = [&](const std::vector<LogTick>& ticks) {
        QSet<QString> texts;
        for (std::size_t k = 0; k < ticks.size(); ++k) {
            if (texts.contains(ticks[k].text))
                return false;  // too few digits to tell them apart
            texts.insert(ticks[k].text);
            if (k > 0 && pos(ticks[k].at) - pos(ticks[k - 1].at) <
                             (extent(ticks[k].text) + extent(ticks[k - 1].text)) / 2 * scale + gap)
                return false;
        }
        return true;
    };
    const int dFirst = static_cast<int>(std::floor(lo)) - 1, dLast = static_cast<int>(std::ceil(hi));
    const auto mantissas = [&](std::initializer_list<int> ms) {
        std::vector<LogTick> ticks;
        for (int d = dFirst; d <= dLast; ++d)
            for (const int m : ms) {
                const double at = d + std::log10(m);
                if (at >= lo - eps && at <= hi + eps)
                    ticks.push_back({at, LogTickText(m * std::pow(10.0, d), d, unit, spaced)});
            }
        return keep(ticks);
    };
    const auto decades = [&](int every) {
        std::vector<LogTick> ticks;
        for (int d = dFirst; d <= dLast; ++d)
            if (d % every == 0 && d >= lo - eps && d <= hi + eps)
                ticks.push_back({double(d), LogTickText(std::pow(10.0, d), d, unit, spaced)});
        return keep(ticks);
    };
    bool logSteps = true;  // minor ticks belong to decades and 1-2-5 steps only
    if (std::vector<LogTick> t = mantissas({1, 2, 5}); fits(t))
        best = t;
    else if (t = decades(1); fits(t))
        best = t;
    else
        for (int every = 2; every <= dLast - dFirst; ++every)
            if (t = decades(every); fits(t)) {
                best = t;
                break;
            }
    if (best.size() < 3) {
        // Finer: 1-2-...-9, then linear steps of 5, 2, 1 times a power of ten.
        std::vector<std::vector<LogTick>> finer = {mantissas({1, 2, 3, 4, 5, 6, 7, 8, 9})};
        const double vlo = std::pow(10.0, lo), vhi = std::pow(10.0, hi);
        for (int e = static_cast<int>(std::floor(std::log10(vhi - vlo))); e >= static_cast<int>(std::floor(hi)) - 5; --e)
            for (const int c : {5, 2, 1}) {
                const double step = c * std::pow(10.0, e);
                std::vector<LogTick> ticks;
                for (double k = std::ceil(vlo / step - 1e-9); k * step <= vhi * (1 + 1e-12) && ticks.size() <= 60; ++k)
                    if (k > 0)
                        ticks.push_back({std::log10(k * step), LogTickText(k * step, e, unit, spaced)});
                finer.push_back(keep(ticks));
            }
        for (const std::vector<LogTick>& t : finer) {
            if (t.size() > 60)
                break;
            if (t.size() > best.size() && fits(t)) {
                best = t;
                logSteps = false;
            }
            if (best.size() >= 3)
                break;
        }
    }
    // The decades unlabelled, and 2..9 of each where they stand apart.
    const int lastMantissa = perDecade * std::log10(10.0 / 9) >= 3 ? 9 : 1;
    if (logSteps && perDecade >= 3)
        for (int d = dFirst; d <= dLast; ++d)
            for (int m = 1; m <= lastMantissa; ++m) {
                const double at = d + std::log10(m);
                if (at > lo + eps && at < hi - eps &&
                    std::none_of(best.begin(), best.end(), [&](const LogTick& t) { return std::fabs(t.at - at) < 1e-9; }))
                    minor->push_back(at);
            }
    return best;
}

constexpr int kShownSimulatedPoints = 60;

// A run has thousands of samples, far more than a plot has pixels across, and drawing them
// all costs the GUI thread tens of milliseconds. Each of kSurgeBuckets spans of time keeps
// its samples with the lowest and highest voltage and current, so every peak and the
// waveform's envelope stay exactly as simulated.
constexpr std::size_t kSurgeBuckets = 500;

bool Finite(const SurgeSample& s)
{
    return std::isfinite(s.time) && std::isfinite(s.voltage) && std::isfinite(s.current);
}

// The samples of [first, last) that the plot draws: all of them when they are few, or
// each bucket's extremes.
std::vector<std::size_t> ShownSamples(const std::vector<SurgeSample>& samples, std::size_t first, std::size_t last)
{
    std::vector<std::size_t> shown;
    if (last - first <= 4 * kSurgeBuckets) {
        for (std::size_t k = first; k < last; ++k)
            if (Finite(samples[k]))
                shown.push_back(k);
        return shown;
    }
    double tFirst = 0, tLast = 0;
    bool any = false;
    for (std::size_t k = first; k < last; ++k)
        if (const SurgeSample& s = samples[k]; Finite(s)) {
            tFirst = any ? std::min(tFirst, s.time) : s.time;
            tLast = any ? std::max(tLast, s.time) : s.time;
            any = true;
        }
    const double span = tLast > tFirst ? tLast - tFirst : 1;
    std::size_t k = first;
    for (std::size_t bucket = 0; bucket < kSurgeBuckets && k < last; ++bucket) {
        const double end = tFirst + span * static_cast<double>(bucket + 1) / kSurgeBuckets;
        std::size_t extremes[4] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
        for (; k < last && (samples[k].time <= end || bucket + 1 == kSurgeBuckets); ++k) {
            const SurgeSample& s = samples[k];
            if (!Finite(s))
                continue;
            if (extremes[0] == SIZE_MAX) {
                std::fill(std::begin(extremes), std::end(extremes), k);
                continue;
            }
            if (s.voltage < samples[extremes[0]].voltage) extremes[0] = k;
            if (s.voltage > samples[extremes[1]].voltage) extremes[1] = k;
            if (s.current < samples[extremes[2]].current) extremes[2] = k;
            if (s.current > samples[extremes[3]].current) extremes[3] = k;
        }
        if (extremes[0] == SIZE_MAX)
            continue;
        std::sort(std::begin(extremes), std::end(extremes));
        for (int e = 0; e < 4; ++e)
            if (e == 0 || extremes[e] != extremes[e - 1])
                shown.push_back(extremes[e]);
    }
    return shown;
}

std::vector<std::size_t> ShownSamples(const std::vector<SurgeSample>& samples)
{
    return ShownSamples(samples, 0, samples.size());
}

// Those of the samples between from and to (s), and one either side so that the lines
// run on to the plot's edges: a zoom into a long run (milliseconds of mains around a
// microsecond surge) draws the surge at the zoom's resolution, not the whole run's.
std::vector<std::size_t> ShownSamples(const std::vector<SurgeSample>& samples, double from, double to)
{
    const auto before = [](const SurgeSample& s, double t) { return s.time < t; };
    std::size_t first = static_cast<std::size_t>(std::lower_bound(samples.begin(), samples.end(), from, before) - samples.begin());
    std::size_t last = static_cast<std::size_t>(std::lower_bound(samples.begin(), samples.end(), to, before) - samples.begin());
    first = first > 0 ? first - 1 : 0;
    last = std::min(samples.size(), last + 1);
    return first < last ? ShownSamples(samples, first, last) : std::vector<std::size_t>();
}

}  // namespace

void ConnectLegendToggles(QChart* chart)
{
    const auto grey = [](QLegendMarker* marker) {
        QColor colour = marker->labelBrush().color();
        colour.setAlphaF(marker->series()->isVisible() ? 1.0 : 0.4);
        marker->setLabelBrush(colour);
    };
    for (QLegendMarker* marker : chart->legend()->markers()) {
        // A hidden curve drawn again keeps its entry, greyed.
        if (!marker->series()->isVisible()) {
            marker->setVisible(true);
            grey(marker);
        }
        if (marker->property("toggles").toBool())
            continue;
        marker->setProperty("toggles", true);
        QObject::connect(marker, &QLegendMarker::clicked, marker, [marker, grey] {
            QAbstractSeries* series = marker->series();
            series->setVisible(!series->isVisible());
            // Hiding a series hides its entry too; the entry stays, greyed, to show it again.
            marker->setVisible(true);
            grey(marker);
        });
    }
}

QPen LinePen(const QColor& colour, qreal width, Qt::PenStyle style)
{
    QPen pen(colour, width, style);
    pen.setCosmetic(true);
    return pen;
}

namespace {

// A dynamic axis lays out a tick per step at every change: the old step over the new range
// (or the new step over the old one) makes thousands of them, seconds of work on the GUI
// thread. A few fixed ticks stand in while the range and step change. Not quietly: the
// axis's own drawing learns the new ticks from these signals.
void SetRoundTicks(QValueAxis* axis, const RoundAxis& round)
{
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setTickCount(2);
    axis->setTickAnchor(round.low);
    axis->setTickInterval(round.step);
    axis->setTickType(QValueAxis::TicksDynamic);
}

}  // namespace

void ApplyRoundAxis(QValueAxis* axis, const RoundAxis& range)
{
    // The range too changes under the fixed ticks.
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setTickCount(2);
    axis->setRange(range.low, range.high);
    SetRoundTicks(axis, range);
}

double SetPrefixedLabels(QValueAxis* axis, double largest, const QString& unit)
{
    static const char* const prefixes[] = {"\u00b5", "m", "", "k", "M"};
    const int group = largest > 0 ? std::clamp(static_cast<int>(std::floor(std::log10(largest) / 3)), -2, 2) : 0;
    // Qt Charts passes the format through Latin-1 to a UTF-8 printf: the prefix goes in as
    // its UTF-8 bytes.
    axis->setLabelFormat(QString::fromLatin1(QByteArray("%g ") + prefixes[group + 2] + unit.toUtf8()));
    return std::pow(1000.0, group);
}

void KeepRoundTicks(QValueAxis* axis, int maxSteps)
{
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, [axis, maxSteps](qreal min, qreal max) {
        // A short axis may hold fewer labels than it was made for.
        const QVariant fitted = axis->property(kMaxStepsProperty);
        const RoundAxis round = MakeRoundAxis(min, max, fitted.isValid() ? fitted.toInt() : maxSteps);
        if (axis->tickType() == QValueAxis::TicksDynamic && axis->tickInterval() == round.step)
            return;
        SetRoundTicks(axis, round);
    });
}

RoundAxis MakeRoundAxis(double low, double high, int maxSteps)
{
    RoundAxis axis;
    if (!std::isfinite(low) || !std::isfinite(high))
        return axis;
    if (high < low)
        std::swap(low, high);
    if (high == low) {
        // A flat range still gets an axis around it.
        const double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
        low -= pad;
        high += pad;
    }
    maxSteps = std::max(maxSteps, 1);
    double decade = std::pow(10.0, std::floor(std::log10((high - low) / maxSteps)));
    // The smallest round step that covers the range in maxSteps whole steps.
    for (;;) {
        for (const double m : {1.0, 2.0, 2.5, 5.0}) {
            const double step = m * decade;
            const double l = std::floor(low / step + 1e-9) * step;
            const double h = std::ceil(high / step - 1e-9) * step;
            if ((h - l) / step <= maxSteps + 1e-9) {
                axis.low = l;
                axis.high = h;
                axis.step = step;
                return axis;
            }
        }
        decade *= 10;
    }
}

QString FormatSi(double value, const QString& unit, int digits)
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    if (value == 0)
        return QStringLiteral("0 ") + unit;
    int group = static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3));
    group = std::clamp(group, kLowestSiGroup, kHighestSiGroup);
    double mantissa = value / std::pow(1000.0, group);
    int decimals = std::max(0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(mantissa)))));
    // 999.96 rounds to 1000: that is 1.00 of the next prefix.
    if (std::fabs(std::round(mantissa * std::pow(10.0, decimals))) >= 1000 * std::pow(10.0, decimals) &&
        group < kHighestSiGroup) {
        ++group;
        mantissa = value / std::pow(1000.0, group);
        decimals = digits - 1;  // it rounds to 1.00...
    }
    return QString::number(mantissa, 'f', decimals) + QLatin1Char(' ') +
           QString::fromUtf8(kSiPrefixes[group - kLowestSiGroup]) + unit;
}

CurvePlotData MakeCurvePlotData(const ModelCurve& curve, int points, const std::vector<CurvePoint>& cover)
{
    CurvePlotData data;
    const WrittenModel& w = curve.Written();
    data.written = w;
    data.i1 = w.i1;
    data.v1 = w.v1;
    data.i2 = w.i2;
    data.v2 = w.v2;
    data.inom = w.inom;
    data.limit = curve.LimitCurrent();
    if (const std::optional<double> end = curve.VaristorEndCurrent())
        data.varistorEnd = CurvePoint{*end, curve.VaristorEndVoltage()};
    data.currentFrom = w.i1 / 100;
    data.currentTo = 10 * w.i2;
    double coverCurrent = 0, coverVoltage = 0;
    for (const CurvePoint& p : cover) {
        coverCurrent = std::max(coverCurrent, p.current);
        coverVoltage = std::max(coverVoltage, p.voltage);
    }
    // With room beyond the highest point.
    data.currentTo = std::max(data.currentTo, 2 * coverCurrent);
    if (!curve.HasLaw())
        return data;
    data.exported = curve.DefaultPoints(points);
    data.all = data.currentTo > 10 * w.i2 ? curve.Points(data.currentFrom, data.currentTo, points) : data.exported;
    const std::vector<CurvePoint>& all = data.all;
    if (all.empty())
        return data;

    // Towards the limit the law's voltage runs away; the axis stops at twice the larger
    // data-sheet voltage, which keeps the nominal region readable.
    double vmax = 0;
    double vmin = std::min(all.front().voltage, w.v1);
    for (const CurvePoint& p : all)
        vmax = std::max(vmax, p.voltage);
    const double cap = 2 * std::max({w.v1, w.v2, curve.VoltageAt(w.i2)});
    vmax = std::max({std::min(vmax, std::max(cap, coverVoltage)), w.v1, w.v2, coverVoltage});
    data.volts = MakeRoundAxis(vmin, vmax);

    data.model.reserve(all.size());
    for (const CurvePoint& p : all) {
        // The line leaves through the top edge and ends there: an SVG keeps no clipping, so
        // nothing may lie beyond the plot.
        if (p.voltage > data.volts.high && !data.model.empty()) {
            const CurvePoint& q = data.model.back();
            const double t = (data.volts.high - q.voltage) / (p.voltage - q.voltage);
            const double lc = std::log10(q.current) + t * (std::log10(p.current) - std::log10(q.current));
            data.model.push_back({std::pow(10.0, lc), data.volts.high});
            break;
        }
        data.model.push_back(p);
    }
    return data;
}

CCurveChart::CCurveChart()
{
    setMargins(QMargins(4, 4, 4, 4));
    setBackgroundRoundness(0);
    legend()->setAlignment(Qt::AlignBottom);

    // The current axis holds log10 of the current, labelled at its decades with SI
    // prefixes: nine decades of "0.0001"-style labels do not fit a dock. Every label
    // carries its unit, so no axis needs a title: at twice the scale a small screen leaves
    // the plot no room for one.
    m_pAxisI = new QCategoryAxis;
    m_pAxisI->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_pAxisI->setRange(-5, 3);
    QFont small = m_pAxisI->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_pAxisI->setLabelsFont(small);
    m_pAxisV = new QCategoryAxis;
    m_pAxisV->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    addAxis(m_pAxisI, Qt::AlignBottom);
    addAxis(m_pAxisV, Qt::AlignLeft);
    KeepWhole(m_pAxisI);
    KeepWhole(m_pAxisV);

    m_pModel = new QLineSeries(this);
    m_pModel->setName(QStringLiteral("Model"));
    m_pModel->setPen(LinePen(kModelColour, 2));
    m_pInom = new QLineSeries(this);
    m_pInom->setName(QStringLiteral("Inom"));
    m_pInom->setPen(LinePen(kInomColour, 1, Qt::DashLine));
    m_pLimit = new QLineSeries(this);
    m_pLimit->setName(QStringLiteral("Limit"));
    m_pLimit->setPen(LinePen(kLimitColour, 1, Qt::DashDotLine));
    m_pDataSheet = MakeMarkers(QStringLiteral("Data sheet"), kDataColour, 9);
    m_pDataSheet->setParent(this);
    m_pSimulated = MakeMarkers(QStringLiteral("ngspice"), kSimColour, 6);
    m_pSimulated->setParent(this);
    m_pVaristorEnd = MakeMarkers(QStringLiteral("Varistor end"), kLimitColour, 11);
    m_pVaristorEnd->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    m_pVaristorEnd->setColor(Qt::white);
    m_pVaristorEnd->setBorderColor(kLimitColour);
    m_pVaristorEnd->setParent(this);
    m_pMeasured = MakeMarkers(QStringLiteral("Measured"), QColor(0x6a, 0x3d, 0x9a), 7);
    m_pMeasured->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    m_pMeasured->setParent(this);
    // On a log scale the series hold log10 of the voltage, labelled as the current axis is.
    m_pAxisVLog = new QCategoryAxis(this);
    m_pAxisVLog->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    KeepWhole(m_pAxisVLog);
    m_pMinorGrid = new QGraphicsPathItem(this);
    QPen minorPen = m_pAxisI->minorGridLinePen();
    minorPen.setCosmetic(true);
    m_pMinorGrid->setPen(minorPen);
    m_pMinorGrid->setZValue(1);
    // The lines first; points on top of them.
    for (QXYSeries* series : std::initializer_list<QXYSeries*>{m_pInom, m_pLimit, m_pModel, m_pDataSheet})
        ShowSeries(this, series, true);
    OffLegend(m_pInom);
    OffLegend(m_pLimit);

    m_pInomLabel = new QGraphicsSimpleTextItem(this);
    m_pLimitLabel = new QGraphicsSimpleTextItem(this);
    m_pInomLabel->setBrush(kInomColour);
    m_pLimitLabel->setBrush(kLimitColour);
    m_pInomLabel->setZValue(10);
    m_pLimitLabel->setZValue(10);
    m_pInomLabel->hide();
    m_pLimitLabel->hide();
    connect(this, &QChart::plotAreaChanged, this, &CCurveChart::PlaceLabels);
    // Zoom and pan move the lines under their labels.
    connect(m_pAxisV, &QValueAxis::rangeChanged, this, &CCurveChart::PlaceLabels);
    connect(m_pAxisI, &QCategoryAxis::rangeChanged, this, &CCurveChart::PlaceLabels);
    connect(m_pAxisVLog, &QCategoryAxis::rangeChanged, this, &CCurveChart::PlaceLabels);
}

void CCurveChart::SetData(const CurvePlotData& given, const QString& title)
{
    // The axes take in the pinned curves: an 18 V part pinned beside a 1 kV part stays on
    // the plot, and Whole Plot shows both.
    CurvePlotData data = given;
    if (!m_pinned.empty()) {
        double low = data.volts.low, high = data.volts.high;
        for (const Pinned& pinned : m_pinned) {
            low = std::min(low, pinned.voltsLow);
            high = std::max(high, pinned.voltsHigh);
            data.currentFrom = std::min(data.currentFrom, pinned.currentFrom);
            data.currentTo = std::max(data.currentTo, pinned.currentTo);
        }
        if (low < data.volts.low || high > data.volts.high)
            data.volts = MakeRoundAxis(low, high);
    }
    m_data = data;
    setTitle(title);
    m_pAxisI->setRange(std::log10(data.currentFrom), std::log10(data.currentTo));
    ApplyRoundAxis(m_pAxisV, data.volts);
    SetLogRange();
    m_pInomLabel->setText(QStringLiteral("Inom ") + FormatSi(data.inom, QStringLiteral("A")));
    m_pLimitLabel->setText(QStringLiteral("limit ") + (data.limit ? FormatSi(*data.limit, QStringLiteral("A")) : QString()));
    FillSeries();
    ClearSimulated();
    FitLegend();
    PlaceLabels();
}

void CCurveChart::SetLogRange()
{
    // A log axis needs a positive range: from the lowest voltage of the model.
    double low = m_data.volts.high;
    for (const CurvePoint& p : m_data.model)
        low = std::min(low, p.voltage);
    m_dLogLow = std::max(low * 0.9, m_data.volts.high * 1e-3);
    m_dLogHigh = m_data.volts.high;
    if (m_dLogHigh > 0)
        m_pAxisVLog->setRange(std::log10(m_dLogLow), std::log10(m_dLogHigh));
}

double CCurveChart::Y(double volts) const { return m_bLogV ? std::log10(volts) : volts; }
double CCurveChart::VoltsLow() const { return m_bLogV ? m_dLogLow : m_data.volts.low; }
double CCurveChart::VoltsHigh() const { return m_bLogV ? m_dLogHigh : m_data.volts.high; }

void CCurveChart::FillSeries()
{
    const CurvePlotData& data = m_data;
    const auto shown = [&](double volts) { return volts >= VoltsLow() && volts <= VoltsHigh(); };
    QList<QPointF> model;
    model.reserve(static_cast<qsizetype>(data.model.size()));
    for (const CurvePoint& p : data.model)
        if (!m_bLogV || p.voltage > 0)
            model.append({std::log10(p.current), Y(p.voltage)});
    m_pModel->replace(model);
    QList<QPointF> sheet;
    for (const auto& [i, v] : {std::pair(data.i1, data.v1), std::pair(data.i2, data.v2)})
        if (i > 0 && shown(v))
            sheet.append({std::log10(i), Y(v)});
    m_pDataSheet->replace(sheet);
    const auto vertical = [&](QLineSeries* line, double current) {
        line->replace(QList<QPointF>{{std::log10(current), Y(VoltsLow())}, {std::log10(current), Y(VoltsHigh())}});
    };

    const bool inomShown = data.inom >= data.currentFrom && data.inom <= data.currentTo;
    if (inomShown)
        vertical(m_pInom, data.inom);
    ShowSeries(this, m_pInom, inomShown);
    OffLegend(m_pInom);
    m_bInomLabel = inomShown;
    m_pInomLabel->setVisible(inomShown);

    const bool limitShown = data.limit && *data.limit >= data.currentFrom && *data.limit <= data.currentTo;
    if (limitShown)
        vertical(m_pLimit, *data.limit);
    ShowSeries(this, m_pLimit, limitShown);
    OffLegend(m_pLimit);
    m_bLimitLabel = limitShown;
    m_pLimitLabel->setVisible(limitShown);
    const bool endShown = data.varistorEnd && data.varistorEnd->current >= data.currentFrom &&
                          data.varistorEnd->current <= data.currentTo && shown(data.varistorEnd->voltage);
    if (endShown)
        m_pVaristorEnd->replace(QList<QPointF>{{std::log10(data.varistorEnd->current), Y(data.varistorEnd->voltage)}});
    ShowSeries(this, m_pVaristorEnd, endShown);
    for (Pinned& pinned : m_pinned)
        FillPinned(pinned);
    FillMeasured();
}

void CCurveChart::FitLegend()
{
    ConnectLegendToggles(this);
    // A row under the plot holds a few names whole; more (pinned curves, measured points)
    // go in a column beside it, where each has the whole width of its name.
    int shown = 0;
    for (QLegendMarker* marker : legend()->markers())
        shown += marker->series() != m_pInom && marker->series() != m_pLimit ? 1 : 0;
    const Qt::Alignment want = shown > 4 ? Qt::AlignRight : Qt::AlignBottom;
    if (legend()->alignment() != want) {
        legend()->setAlignment(want);
        // A column of seven names in a short plot: a little smaller.
        if (m_legendFont.pointSizeF() <= 0)
            m_legendFont = legend()->font();
        QFont font = m_legendFont;
        if (want == Qt::AlignRight)
            font.setPointSizeF(font.pointSizeF() * 0.8);
        legend()->setFont(font);
    }
}

void CCurveChart::OffLegend(QXYSeries* series)
{
    // The lines carry their own labels; the legend keeps its room for the curves.
    for (QLegendMarker* marker : legend()->markers(series))
        marker->setVisible(false);
}

std::optional<ReadOff> CCurveChart::ReadAt(double x, std::optional<double> y) const
{
    struct Candidate {
        QXYSeries* series;
        QPointF point;  // in the series' values
        double volts, amps;
    };
    std::vector<Candidate> candidates;
    const auto shown = [&](QXYSeries* series) { return series->isVisible() && this->series().contains(series); };
    const auto onLine = [&](QXYSeries* series, const std::vector<CurvePoint>& points) {
        if (points.size() < 2 || !shown(series))
            return;
        QList<QPointF> curve;
        curve.reserve(static_cast<qsizetype>(points.size()));
        for (const CurvePoint& p : points)
            if (p.current > 0)
                curve.append({std::log10(p.current), p.voltage});
        if (const std::optional<double> v = Interpolate(curve, x); v && (!m_bLogV || *v > 0))
            candidates.push_back({series, {x, Y(*v)}, *v, std::pow(10.0, x)});
    };
    onLine(m_pModel, m_data.all);
    for (const Pinned& pinned : m_pinned)
        onLine(pinned.series, pinned.points);
    // The curve nearest the mouse; a measured point only where the mouse is close to it.
    std::optional<Candidate> best;
    // QChart maps without changing anything, but its map functions are not const.
    auto* self = const_cast<CCurveChart*>(this);
    const auto mapToPosition = [self](QPointF value, QAbstractSeries* series) { return self->mapToPosition(value, series); };
    if (y) {
        const QPointF mouse = mapToPosition(QPointF(x, *y), m_pModel);
        double nearest = 0;
        for (const Candidate& c : candidates) {
            const double d = std::fabs(mapToPosition(c.point, c.series).y() - mouse.y());
            if (!best || d < nearest) {
                best = c;
                nearest = d;
            }
        }
        if (shown(m_pMeasured))
            for (const QPointF& p : m_pMeasured->points()) {
                const QPointF at = mapToPosition(p, m_pMeasured);
                const double d = std::hypot(at.x() - mouse.x(), at.y() - mouse.y());
                if (d <= 10 && (!best || d < nearest)) {
                    best = Candidate{m_pMeasured, p, m_bLogV ? std::pow(10.0, p.y()) : p.y(), std::pow(10.0, p.x())};
                    nearest = d;
                }
            }
    } else if (!candidates.empty()) {
        best = candidates.front();
    }
    if (!best)
        return std::nullopt;
    ReadOff read;
    read.point = best->point;
    read.series = best->series;
    read.text = QStringLiteral("I %1, V %2").arg(FormatSi(best->amps, QStringLiteral("A")), FormatSi(best->volts, QStringLiteral("V"), 4));
    // With more than the model on the plot, the readout says which curve it reads.
    const bool several = !m_pinned.empty() || shown(m_pMeasured);
    if (several)
        read.text = best->series->name() + QStringLiteral(": ") + read.text;
    read.readings.push_back({best->series->name(), std::numeric_limits<double>::quiet_NaN(), best->volts, best->amps});
    return read;
}

QAbstractAxis* CCurveChart::VoltageAxis() const
{
    return m_bLogV ? static_cast<QAbstractAxis*>(m_pAxisVLog) : static_cast<QAbstractAxis*>(m_pAxisV);
}

namespace {
const QColor kPinnedColours[] = {QColor(0x55, 0x55, 0x55), QColor(0x8c, 0x56, 0x4b), QColor(0x17, 0x9c, 0xa8)};
const Qt::PenStyle kPinnedStyles[] = {Qt::DashLine, Qt::DotLine, Qt::DashDotDotLine};
}  // namespace

void CCurveChart::FillPinned(Pinned& pinned)
{
    // Cut where it leaves the voltage axis, as the model is (an SVG keeps no clipping).
    QList<QPointF> line;
    for (const CurvePoint& p : pinned.points) {
        if (!(p.current > 0) || p.voltage < VoltsLow())
            continue;
        if (p.voltage > VoltsHigh()) {
            if (!line.isEmpty()) {
                const QPointF q = line.back();
                const double t = (Y(VoltsHigh()) - q.y()) / (Y(p.voltage) - q.y());
                line.append({q.x() + t * (std::log10(p.current) - q.x()), Y(VoltsHigh())});
            }
            break;
        }
        line.append({std::log10(p.current), Y(p.voltage)});
    }
    pinned.series->replace(line);
}

bool CCurveChart::Pin(const QString& name)
{
    if (m_data.all.empty() || m_pinned.size() >= static_cast<std::size_t>(kMaxPinned))
        return false;
    AddPinned({name, m_data.all, m_data.volts.low, m_data.volts.high, m_data.currentFrom, m_data.currentTo});
    FitLegend();
    return true;
}

void CCurveChart::AddPinned(const PinnedCurve& curve)
{
    const std::size_t k = m_pinned.size();
    auto* series = new QLineSeries(this);
    series->setName(curve.name);
    series->setPen(LinePen(kPinnedColours[k], 1.5, kPinnedStyles[k]));
    m_pinned.push_back({series, curve.points, curve.voltsLow, curve.voltsHigh, curve.currentFrom, curve.currentTo});
    FillPinned(m_pinned.back());
    ShowSeries(this, series, true);
}

std::vector<CCurveChart::PinnedCurve> CCurveChart::PinnedCurves() const
{
    std::vector<PinnedCurve> curves;
    for (const Pinned& p : m_pinned)
        curves.push_back({p.series->name(), p.points, p.voltsLow, p.voltsHigh, p.currentFrom, p.currentTo});
    return curves;
}

void CCurveChart::SetPinned(const std::vector<PinnedCurve>& curves)
{
    ClearPinned();
    for (const PinnedCurve& curve : curves)
        if (m_pinned.size() < static_cast<std::size_t>(kMaxPinned))
            AddPinned(curve);
    FitLegend();
}

void CCurveChart::ClearPinned()
{
    for (Pinned& pinned : m_pinned) {
        removeSeries(pinned.series);
        delete pinned.series;
    }
    m_pinned.clear();
    FitLegend();
}

void CCurveChart::FillMeasured()
{
    QList<QPointF> shown;
    for (const CurvePoint& p : m_measured)
        if (p.current > 0 && p.voltage >= VoltsLow() && p.voltage <= VoltsHigh())
            shown.append({std::log10(p.current), Y(p.voltage)});
    m_pMeasured->replace(shown);
}

void CCurveChart::SetMeasured(const std::vector<CurvePoint>& points)
{
    m_measured = points;
    FillMeasured();
    ShowSeries(this, m_pMeasured, !points.empty());
    FitLegend();
}

void CCurveChart::SetLogVoltage(bool log)
{
    if (log == m_bLogV)
        return;
    QAbstractAxis* from = VoltageAxis();
    m_bLogV = log;
    QAbstractAxis* to = VoltageAxis();
    for (QAbstractSeries* series : this->series())
        series->detachAxis(from);
    removeAxis(from);
    from->setParent(this);
    addAxis(to, Qt::AlignLeft);
    for (QAbstractSeries* series : this->series())
        series->attachAxis(to);
    SetLogRange();
    // The series hold the voltage in the axis's terms: filled again, the simulated points too.
    const std::vector<CurvePoint> simulated = m_simulated;
    FillSeries();
    if (!simulated.empty())
        SetSimulated(simulated);
    PlaceLabels();
}

void CCurveChart::SetSimulated(const std::vector<CurvePoint>& points)
{
    m_simulated = points;
    // A sweep has thousands of points; markers every so often along the log axis show
    // the agreement without hiding the model line.
    const double lf = std::log10(m_data.currentFrom);
    const double lt = std::log10(m_data.currentTo);
    const double spacing = (lt - lf) / kShownSimulatedPoints;
    QList<QPointF> shown;
    double next = lf;
    for (const CurvePoint& p : points) {
        if (!(p.current > 0) || p.voltage > VoltsHigh() || p.voltage < VoltsLow())
            continue;
        const double x = std::log10(p.current);
        if (x < next || x > lt)
            continue;
        shown.append({x, Y(p.voltage)});
        next = x + spacing;
    }
    m_pSimulated->replace(shown);
    ShowSeries(this, m_pSimulated, true);
    FitLegend();
}

void CCurveChart::ClearSimulated()
{
    m_simulated.clear();
    m_pSimulated->clear();
    ShowSeries(this, m_pSimulated, false);
}

void CCurveChart::LabelAxis(QCategoryAxis* axis, double pixels, bool horizontal, const QString& unit, LabelledRange& done,
                            std::vector<double>* minor)
{
    const QFontMetricsF metrics(axis->labelsFont());
    const auto extent = [&](const QString& text) { return horizontal ? metrics.horizontalAdvance(text) : metrics.height(); };
    const double lo = axis->min(), hi = axis->max();
    // Every repaint asks; the search for labels is the costly part, so an unchanged axis
    // keeps what the last search found.
    if (lo == done.lo && hi == done.hi && std::round(pixels) == done.pixels && axis->labelsFont().pointSizeF() == done.font) {
        *minor = done.minor;
        return;
    }
    const std::vector<LogTick> ticks = LogAxisTicks(lo, hi, pixels, horizontal, unit, unit != u"A", extent, minor);
    done = {lo, hi, std::round(pixels), axis->labelsFont().pointSizeF(), *minor};
    for (const QString& label : axis->categoriesLabels())
        axis->remove(label);
    axis->setStartValue(lo - (hi - lo) * 1e-6);
    for (const LogTick& tick : ticks)
        axis->append(tick.text, tick.at);
}

void CCurveChart::LabelLinearVoltage()
{
    const double lo = m_pAxisV->min(), hi = m_pAxisV->max();
    const LabelledRange now{lo, hi, 0, m_pAxisV->labelsFont().pointSizeF(), {}};
    const LabelledRange& done = m_labelledVLinear;
    if (now.lo == done.lo && now.hi == done.hi && now.font == done.font)
        return;
    m_labelledVLinear = now;
    for (const QString& label : m_pAxisV->categoriesLabels())
        m_pAxisV->remove(label);
    if (!(hi > lo))
        return;
    const RoundAxis round = MakeRoundAxis(lo, hi, 8);
    // The step's power of ten sets the decimals; a step of 2.5 needs one more.
    int e = static_cast<int>(std::floor(std::log10(round.step) + 1e-9));
    if (std::fabs(round.step / std::pow(10.0, e) - 2.5) < 1e-6)
        --e;
    m_pAxisV->setStartValue(lo - (hi - lo) * 1e-6);
    for (double k = std::ceil(lo / round.step - 1e-9); k * round.step <= hi + (hi - lo) * 1e-9; ++k) {
        const double v = k * round.step;
        m_pAxisV->append(std::fabs(v) < round.step * 1e-6 ? QStringLiteral("0 V") : LogTickText(v, e, QStringLiteral("V"), true), v);
    }
}

void CCurveChart::LabelAxes()
{
    // Relabelling changes the axes, which may call back here.
    if (m_bLabelling)
        return;
    m_bLabelling = true;
    const QRectF area = plotArea();
    std::vector<double> minorI, minorV;
    LabelAxis(m_pAxisI, area.width() > 0 ? area.width() : 360, true, QStringLiteral("A"), m_labelledI, &minorI);
    if (m_bLogV)
        LabelAxis(m_pAxisVLog, area.height() > 0 ? area.height() : 240, false, QStringLiteral("V"), m_labelledV, &minorV);
    else
        LabelLinearVoltage();
    // The minor ticks as faint grid lines across the plot.
    QPainterPath path;
    if (!area.isEmpty()) {
        const double li = m_pAxisI->min(), hi = m_pAxisI->max();
        for (const double at : minorI) {
            const double x = area.left() + (at - li) / (hi - li) * area.width();
            path.moveTo(x, area.top());
            path.lineTo(x, area.bottom());
        }
        const double lv = m_pAxisVLog->min(), hv = m_pAxisVLog->max();
        for (const double at : minorV) {
            const double y = area.bottom() - (at - lv) / (hv - lv) * area.height();
            path.moveTo(area.left(), y);
            path.lineTo(area.right(), y);
        }
    }
    m_pMinorGrid->setPath(path);
    m_bLabelling = false;
}

void CCurveChart::PlaceLabels()
{
    LabelAxes();
    const QRectF area = plotArea();
    if (area.isEmpty())
        return;
    // The lines' x positions and the model curve, which no label may cover.
    std::vector<double> lines;
    const auto lineX = [&](double current) { return mapToPosition(QPointF(std::log10(current), Y(VoltsLow())), m_pModel).x(); };
    if (m_bInomLabel)
        lines.push_back(lineX(m_data.inom));
    if (m_bLimitLabel && m_data.limit)
        lines.push_back(lineX(*m_data.limit));
    std::vector<QPointF> curve;
    curve.reserve(m_data.model.size());
    for (const CurvePoint& p : m_data.model)
        if (!m_bLogV || p.voltage > 0)
            curve.push_back(mapToPosition(QPointF(std::log10(p.current), Y(p.voltage)), m_pModel));
    std::vector<QRectF> placed;
    bool avoidCurve = true;
    const auto free = [&](const QRectF& box) {
        if (!area.contains(box))
            return false;
        for (const double x : lines)
            if (x >= box.left() - 1 && x <= box.right() + 1)
                return false;
        for (const QRectF& other : placed)
            if (other.intersects(box))
                return false;
        for (std::size_t k = 0; avoidCurve && k < curve.size(); ++k) {
            if (box.contains(curve[k]))
                return false;
            // A segment across the box with neither end inside it crosses a diagonal.
            if (k == 0)
                continue;
            const QLineF segment(curve[k - 1], curve[k]);
            for (const QLineF& diagonal : {QLineF(box.topLeft(), box.bottomRight()), QLineF(box.topRight(), box.bottomLeft())})
                if (segment.intersects(diagonal, nullptr) == QLineF::BoundedIntersection)
                    return false;
        }
        return true;
    };
    // Beside the foot of its line, right or left, as low as it finds room: the curve
    // rises to the right and leaves the bottom free.
    auto place = [&](QGraphicsSimpleTextItem* label, bool wanted, double current) {
        label->setVisible(false);
        if (!wanted || !(current > 0))
            return;
        const double x = lineX(current);
        const QSizeF size = label->boundingRect().size();
        // Beside its own line first; where the lines stand too close, beside the other
        // line, nearest first (the label has its line's colour).
        std::vector<double> lefts = {x + 3, x - 3 - size.width()};
        for (const double other : lines)
            if (other != x)
                for (const double left : {other + 3, other - 3 - size.width()})
                    lefts.push_back(left);
        std::stable_sort(lefts.begin() + 2, lefts.end(), [&](double a, double b) {
            return std::fabs(a + size.width() / 2 - x) < std::fabs(b + size.width() / 2 - x);
        });
        // On a plot too small to keep clear of the curve, a label may lie over it, but
        // still never over a line or another label.
        for (const bool clearOfCurve : {true, false}) {
            avoidCurve = clearOfCurve;
            for (const double left : lefts)
                for (double y = area.bottom() - 2 - size.height(); y >= area.top(); y -= size.height() / 2) {
                    const QRectF box(QPointF(left, y), size);
                    if (free(box)) {
                        label->setPos(box.topLeft());
                        label->setVisible(true);
                        placed.push_back(box);
                        return;
                    }
                }
        }
        // No free place at all (a very small plot): the readout has the figure.
    };
    place(m_pInomLabel, m_bInomLabel, m_data.inom);
    place(m_pLimitLabel, m_bLimitLabel, m_data.limit.value_or(0));
}

CSurgeChart::CSurgeChart()
{
    setMargins(QMargins(4, 4, 4, 4));
    // No frame of empty space around the chart: in a short tab the curves have it.
    layout()->setContentsMargins(0, 0, 0, 0);
    setBackgroundRoundness(0);
    legend()->setAlignment(Qt::AlignBottom);
    // Units on every label, as on the V/I plot.
    m_pAxisT = new QValueAxis;
    // Qt Charts passes the format through Latin-1 to a UTF-8 printf: the micro sign goes
    // in as its two UTF-8 bytes.
    m_pAxisT->setLabelFormat(QString::fromLatin1("%g \xc2\xb5s"));
    m_pAxisV = new QValueAxis;
    m_pAxisV->setLabelFormat(QStringLiteral("%g V"));
    m_pAxisV->setLabelsColor(kModelColour);
    m_pAxisI = new QValueAxis;
    m_pAxisI->setLabelFormat(QStringLiteral("%g A"));
    m_pAxisI->setLabelsColor(kCurrentColour);
    m_pAxisI->setGridLineVisible(false);
    addAxis(m_pAxisT, Qt::AlignBottom);
    addAxis(m_pAxisV, Qt::AlignLeft);
    addAxis(m_pAxisI, Qt::AlignRight);
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(m_pAxisT), static_cast<QAbstractAxis*>(m_pAxisV), static_cast<QAbstractAxis*>(m_pAxisI)})
        KeepWhole(axis);
    m_pVoltage = new QLineSeries;
    m_pVoltage->setName(QStringLiteral("Voltage"));
    m_pVoltage->setPen(LinePen(kModelColour, 2));
    m_pCurrent = new QLineSeries;
    m_pCurrent->setName(QStringLiteral("Current"));
    m_pCurrent->setPen(LinePen(kCurrentColour, 2));
    addSeries(m_pCurrent);
    m_pCurrent->attachAxis(m_pAxisT);
    m_pCurrent->attachAxis(m_pAxisI);
    addSeries(m_pVoltage);
    m_pVoltage->attachAxis(m_pAxisT);
    m_pVoltage->attachAxis(m_pAxisV);
    KeepRoundTicks(m_pAxisT, 5);
    KeepRoundTicks(m_pAxisV, kValueSteps);
    KeepRoundTicks(m_pAxisI, kValueSteps);
    connect(m_pAxisT, &QValueAxis::rangeChanged, this, [this](qreal min, qreal max) {
        if (!m_bFilling)
            Refine(min, max);
    });
    connect(this, &QChart::plotAreaChanged, this, [this] { FitSteps(false); });
    Clear({});
}

void CSurgeChart::Refine(double fromUs, double toUs)
{
    if (m_traces.empty())
        return;
    const auto points = [&](const std::vector<SurgeSample>& from, QList<QPointF>* v, QList<QPointF>* i) {
        for (const std::size_t k : ShownSamples(from, fromUs * 1e-6, toUs * 1e-6)) {
            const SurgeSample& s = from[k];
            v->append({s.time * 1e6, s.voltage / m_dVScale});
            if (i)
                i->append({s.time * 1e6, s.current / m_dIScale});
        }
    };
    QList<QPointF> v, i;
    points(m_traces.front().samples, &v, &i);
    m_pVoltage->replace(v);
    m_pCurrent->replace(i);
    for (std::size_t k = 1; k < m_traces.size() && k - 1 < m_corners.size(); ++k) {
        QList<QPointF> cv;
        points(m_traces[k].samples, &cv, nullptr);
        m_corners[k - 1]->replace(cv);
    }
}

CSurgeChart::~CSurgeChart() = default;

void CSurgeChart::FitSteps(bool always)
{
    // A label every line and a half of its font at most: Qt drops labels that would touch, which
    // leaves uneven gaps on a short plot (twice the scale, a large font).
    const double line = QFontMetricsF(m_pAxisV->labelsFont()).height();
    const int steps = std::clamp(static_cast<int>(plotArea().height() / (1.5 * line)), 2, kValueSteps);
    if (steps == m_nValueSteps && !always)
        return;
    m_nValueSteps = steps;
    for (QValueAxis* axis : {m_pAxisV, m_pAxisI}) {
        axis->setProperty(kMaxStepsProperty, steps);
        // The range stays (a zoom too, or the run's range in the full steps, which keeps the
        // curves tall); only the ticks follow.
        SetRoundTicks(axis, MakeRoundAxis(axis->min(), axis->max(), steps));
    }
}

void CSurgeChart::ShowMain(bool shown)
{
    if (shown == series().contains(m_pVoltage))
        return;
    // Out and back in the order they were first added, which is the legend's order.
    for (QLineSeries* corner : m_corners)
        ShowSeries(this, corner, false);
    ShowSeries(this, m_pCurrent, shown, {m_pAxisT, m_pAxisI});
    ShowSeries(this, m_pVoltage, shown, {m_pAxisT, m_pAxisV});
    m_pAxisI->setVisible(shown);
}

void CSurgeChart::Clear(const QString& title)
{
    setTitle(title);
    ShowMain(true);
    m_pVoltage->clear();
    m_pCurrent->clear();
    for (QLineSeries* corner : m_corners)
        ShowSeries(this, corner, false);
    m_pVoltage->setName(QStringLiteral("Voltage"));
    m_traces.clear();
    m_dVScale = m_dIScale = 1;
    m_pAxisV->setLabelFormat(QStringLiteral("%g V"));
    m_pAxisI->setLabelFormat(QStringLiteral("%g A"));
    ApplyRoundAxis(m_pAxisT, MakeRoundAxis(0, 100, 5));
    ApplyRoundAxis(m_pAxisV, MakeRoundAxis(0, 1, 5));
    ApplyRoundAxis(m_pAxisI, MakeRoundAxis(0, 1, 5));
}

void CSurgeChart::SetSamples(std::vector<SurgeSample> samples, const QString& title, std::vector<SurgeTrace> otherCorners,
                             const QString& voltageName, const QString& currentName)
{
    setTitle(title);
    // The axes are set below for these samples: no refining for the old ones on the way.
    m_bFilling = true;
    // The time axis spans the samples given: a window of the run starts where it does.
    double vLow = 0, vHigh = 0, iLow = 0, iHigh = 0;
    double tStart = std::numeric_limits<double>::infinity(), tEnd = -tStart;
    const auto points = [&](const std::vector<SurgeSample>& from, QList<QPointF>* v, QList<QPointF>* i) {
        const std::vector<std::size_t> shown = ShownSamples(from);
        v->reserve(static_cast<qsizetype>(shown.size()));
        if (i)
            i->reserve(static_cast<qsizetype>(shown.size()));
        for (const std::size_t k : shown) {
            const SurgeSample& s = from[k];
            const double us = s.time * 1e6;
            v->append({us, s.voltage});
            vLow = std::min(vLow, s.voltage);
            vHigh = std::max(vHigh, s.voltage);
            if (i) {
                i->append({us, s.current});
                iLow = std::min(iLow, s.current);
                iHigh = std::max(iHigh, s.current);
            }
            tStart = std::min(tStart, us);
            tEnd = std::max(tEnd, us);
        }
    };
    QList<QPointF> v, i;
    points(samples, &v, &i);
    // The other tolerance corners' voltages, thinner, in the voltage's colour.
    while (m_corners.size() < otherCorners.size()) {
        auto* series = new QLineSeries(this);
        QColor colour = kModelColour;
        colour.setAlpha(m_corners.empty() ? 150 : 90);
        series->setPen(LinePen(colour, 1.2, m_corners.empty() ? Qt::DashLine : Qt::DotLine));
        m_corners.push_back(series);
    }
    // Without a run of its own (pinned runs only) the plot has no voltage and current of
    // the part: out of the legend, and no current axis.
    ShowMain(!samples.empty());
    std::vector<QList<QPointF>> cornerPoints(otherCorners.size());
    for (std::size_t k = 0; k < otherCorners.size(); ++k)
        points(otherCorners[k].samples, &cornerPoints[k], nullptr);
    // An SI prefix on each axis, as the table has them: 120 kV, not 120000 V. The series
    // hold the values in the prefixed unit.
    m_dVScale = SetPrefixedLabels(m_pAxisV, std::max(std::fabs(vLow), std::fabs(vHigh)), QStringLiteral("V"));
    m_dIScale = SetPrefixedLabels(m_pAxisI, std::max(std::fabs(iLow), std::fabs(iHigh)), QStringLiteral("A"));
    const auto scale = [](QList<QPointF>& list, double by) {
        for (QPointF& p : list)
            p.setY(p.y() / by);
    };
    scale(v, m_dVScale);
    scale(i, m_dIScale);
    for (QList<QPointF>& cv : cornerPoints)
        scale(cv, m_dVScale);
    for (std::size_t k = 0; k < m_corners.size(); ++k) {
        QLineSeries* series = m_corners[k];
        if (k < otherCorners.size()) {
            series->replace(cornerPoints[k]);
            series->setName(otherCorners[k].name);
            // The corners' currents are not drawn: no current axis for them.
            ShowSeries(this, series, true, {m_pAxisT, m_pAxisV});
        } else {
            ShowSeries(this, series, false);
        }
    }
    m_pVoltage->setName(voltageName.isEmpty() ? QStringLiteral("Voltage") : voltageName);
    // For the crosshair, every sample of every corner, by the corner's name ("V x 0.9"
    // reads "x 0.9").
    const auto corner = [](const QString& name) { return name.startsWith(QStringLiteral("V ")) ? name.mid(2) : name; };
    m_traces.clear();
    m_traces.push_back({corner(m_pVoltage->name()), std::move(samples)});
    for (SurgeTrace& other : otherCorners)
        m_traces.push_back({corner(other.name), std::move(other.samples)});
    m_pCurrent->setName(currentName.isEmpty() ? QStringLiteral("Current") : currentName);
    if (!std::isfinite(tStart))
        tStart = tEnd = 0;
    ApplyRoundAxis(m_pAxisT, MakeRoundAxis(tStart, tEnd > tStart ? tEnd : tStart + 100, 5));
    ApplyRoundAxis(m_pAxisV, MakeRoundAxis(vLow / m_dVScale, vHigh / m_dVScale, kValueSteps));
    ApplyRoundAxis(m_pAxisI, MakeRoundAxis(iLow / m_dIScale, iHigh / m_dIScale, kValueSteps));
    FitSteps(true);
    m_pVoltage->replace(v);
    m_pCurrent->replace(i);
    m_bFilling = false;
    ConnectLegendToggles(this);
}

namespace {
// Voltage and current at time t (s) of samples in time order; none outside them.
std::optional<std::pair<double, double>> SampleAt(const std::vector<SurgeSample>& samples, double t)
{
    if (samples.size() < 2 || !(t >= samples.front().time) || !(t <= samples.back().time))
        return std::nullopt;
    auto after = std::lower_bound(samples.begin(), samples.end(), t, [](const SurgeSample& s, double value) { return s.time < value; });
    if (after == samples.begin())
        return std::pair(after->voltage, after->current);
    const SurgeSample& b = *after;
    const SurgeSample& a = *(after - 1);
    const double f = b.time == a.time ? 1 : (t - a.time) / (b.time - a.time);
    return std::pair(a.voltage + f * (b.voltage - a.voltage), a.current + f * (b.current - a.current));
}
}  // namespace

std::optional<ReadOff> CSurgeChart::ReadAt(double x) const
{
    // The first trace with a waveform: the part's run, or a pinned one where it has none.
    std::size_t first = 0, drawn = 0;
    for (std::size_t k = m_traces.size(); k-- > 0;)
        if (m_traces[k].samples.size() >= 2) {
            first = k;
            ++drawn;
        }
    if (drawn == 0)
        return std::nullopt;
    const double t = x * 1e-6;
    const std::optional<std::pair<double, double>> main = SampleAt(m_traces[first].samples, t);
    if (!main)
        return std::nullopt;
    ReadOff read;
    read.point = {x, main->first / m_dVScale};
    read.series = first == 0 ? m_pVoltage : m_corners[first - 1];
    const auto figures = [](double volts, double amps) {
        return QStringLiteral("V %1, I %2").arg(FormatSi(volts, QStringLiteral("V"), 4), FormatSi(amps, QStringLiteral("A")));
    };
    if (drawn == 1 && first == 0) {
        read.text = QStringLiteral("t %1, ").arg(FormatSi(t, QStringLiteral("s"))) + figures(main->first, main->second);
        read.readings.push_back({QString(), t, main->first, main->second});
        return read;
    }
    // Each tolerance corner's voltage and current at that time, a line each.
    read.text = QStringLiteral("t ") + FormatSi(t, QStringLiteral("s"));
    for (const Trace& trace : m_traces)
        if (const std::optional<std::pair<double, double>> at = SampleAt(trace.samples, t)) {
            read.text += QLatin1Char('\n') + trace.name + QStringLiteral(": ") + figures(at->first, at->second);
            read.readings.push_back({trace.name, t, at->first, at->second});
        }
    return read;
}
