#pragma once

#include "ModelCurve.h"
#include "PlotView.h"

#include <QChart>
#include <QFont>
#include <QPen>
#include <QString>
#include <optional>
#include <vector>

class QGraphicsSimpleTextItem;
class QLineSeries;
class QCategoryAxis;
class QScatterSeries;
class QValueAxis;
class QXYSeries;
struct SurgeSample;

// A linear axis range with round ticks: a step of 1, 2, 2.5 or 5 times a power of ten,
// low and high on whole steps, at most maxSteps steps.
struct RoundAxis {
    double low = 0;
    double high = 1;
    double step = 1;
};
RoundAxis MakeRoundAxis(double low, double high, int maxSteps = 8);
// Sets the axis to the range and its round step, without laying the old step over the new
// range on the way.
void ApplyRoundAxis(QValueAxis* axis, const RoundAxis& range);
// A pen for a curve, as wide on screen and in an export whatever the zoom.
QPen LinePen(const QColor& colour, qreal width, Qt::PenStyle style = Qt::SolidLine);
// Labels the axis in the SI prefix that suits values up to `largest` ("%g kV"); the values
// on it are to be divided by the factor returned (1000 for kV).
double SetPrefixedLabels(QValueAxis* axis, double largest, const QString& unit);
// A click on a legend entry hides its curve, another shows it again.
void ConnectLegendToggles(QChart* chart);

// Keeps round ticks on a value axis whatever its range becomes (zoom, pan): a step for the
// new range, never the old one over it.
void KeepRoundTicks(QValueAxis* axis, int maxSteps);

// "1.11 mA", "325 V", "2.40 kJ": a value with an SI prefix and `digits` significant digits.
QString FormatSi(double value, const QString& unit, int digits = 3);

// What the V/I plot of one part shows.
struct CurvePlotData {
    std::vector<CurvePoint> model;  // cut at the limit and where it leaves the voltage axis
    std::vector<CurvePoint> all;    // the whole range, for the crosshair and pinning
    std::vector<CurvePoint> exported;  // the whole default range, for the CSV (as movlib curve's)
    WrittenModel written;
    double currentFrom = 1e-5, currentTo = 1;
    RoundAxis volts;
    double i1 = 0, v1 = 0, i2 = 0, v2 = 0, inom = 0;
    std::optional<double> limit;
    // Where the law stops describing a varistor (its local alpha below 1).
    std::optional<CurvePoint> varistorEnd;
};
// Empty `model` when the law gives no point in the plot's current range. The range reaches
// to cover measured points too: a data sheet's curve runs to the rated current, far above
// 10 x I2.
CurvePlotData MakeCurvePlotData(const ModelCurve& curve, int points = 200, const std::vector<CurvePoint>& cover = {});

// The V/I plot: log current axis (the series hold log10 of the current), linear voltage axis, the model curve, the data-sheet
// points, Inom and the limit as labelled vertical lines, and simulated points on request.
class CCurveChart : public QChart {
    Q_OBJECT
public:
    CCurveChart();

    void SetData(const CurvePlotData& data, const QString& title);
    // The curve at log10(current) x, for the crosshair: the one nearest to y (in the
    // voltage axis's values) of the model, the pinned curves and the measured points near
    // it; the model without y. None off every curve.
    std::optional<ReadOff> ReadAt(double x, std::optional<double> y = std::nullopt) const;
    void SetSimulated(const std::vector<CurvePoint>& points);
    void ClearSimulated();

    // Compare: the shown model curve stays on the plot under `name` while other parts are
    // drawn over it; at most kMaxPinned. False when there is no curve or no room.
    static constexpr int kMaxPinned = 3;
    bool Pin(const QString& name);
    void ClearPinned();
    int PinnedCount() const { return static_cast<int>(m_pinned.size()); }
    QLineSeries* PinnedSeries(int k) const { return m_pinned[static_cast<std::size_t>(k)].series; }
    // The pinned curves as kept for a library window: name, points, their own plot's range.
    struct PinnedCurve {
        QString name;
        std::vector<CurvePoint> points;
        double voltsLow, voltsHigh, currentFrom, currentTo;
    };
    std::vector<PinnedCurve> PinnedCurves() const;
    void SetPinned(const std::vector<PinnedCurve>& curves);
    // Measured points (I, V), for instance digitised from a data sheet.
    void SetMeasured(const std::vector<CurvePoint>& points);
    const std::vector<CurvePoint>& Measured() const { return m_measured; }
    QScatterSeries* MeasuredSeries() const { return m_pMeasured; }
    // The voltage axis on a log or a linear scale.
    void SetLogVoltage(bool log);
    bool LogVoltage() const { return m_bLogV; }
    const CurvePlotData& Data() const { return m_data; }
    const std::vector<CurvePoint>& Simulated() const { return m_simulated; }

    QLineSeries* ModelSeries() const { return m_pModel; }
    QScatterSeries* DataSheetSeries() const { return m_pDataSheet; }
    QScatterSeries* SimulatedSeries() const { return m_pSimulated; }
    QScatterSeries* VaristorEndSeries() const { return m_pVaristorEnd; }
    QLineSeries* InomLine() const { return m_pInom; }
    QLineSeries* LimitLine() const { return m_pLimit; }
    QGraphicsSimpleTextItem* InomLabel() const { return m_pInomLabel; }
    QGraphicsSimpleTextItem* LimitLabel() const { return m_pLimitLabel; }

private:
    void PlaceLabels();
    // The range each log axis was last labelled for.
    struct LabelledRange {
        double lo = 0, hi = 0, pixels = 0, font = 0;
        std::vector<double> minor;  // the unlabelled ticks found with the labels
    };
    void LabelAxis(QCategoryAxis* axis, double pixels, bool horizontal, const QString& unit, LabelledRange& done,
                   std::vector<double>* minor);
    void LabelAxes();
    // The voltage as the series hold it: log10 of it on the log scale.
    double Y(double volts) const;
    // The voltage axis's range in volts.
    double VoltsLow() const;
    double VoltsHigh() const;
    void SetLogRange();
    void FillSeries();
    void OffLegend(QXYSeries* series);
    void FitLegend();

    CurvePlotData m_data;
    // The linear voltage axis in round steps, each label with its SI prefix ("1.5 kV").
    void LabelLinearVoltage();
    LabelledRange m_labelledI, m_labelledV, m_labelledVLinear;
    bool m_bLabelling = false;
    class QGraphicsPathItem* m_pMinorGrid;
    double m_dLogLow = 1, m_dLogHigh = 10;
    bool m_bInomLabel = false;   // wanted; shown where the plot has room for it
    bool m_bLimitLabel = false;
    QFont m_legendFont;
    std::vector<CurvePoint> m_simulated;
    QCategoryAxis* m_pAxisI;
    QCategoryAxis* m_pAxisV;
    QLineSeries* m_pModel;
    struct Pinned {
        QLineSeries* series;
        std::vector<CurvePoint> points;
        // Its own plot's range, which the axes take in.
        double voltsLow, voltsHigh, currentFrom, currentTo;
    };
    std::vector<Pinned> m_pinned;
    std::vector<CurvePoint> m_measured;
    QScatterSeries* m_pMeasured;
    QCategoryAxis* m_pAxisVLog;
    bool m_bLogV = false;
    void FillPinned(Pinned& pinned);
    void AddPinned(const PinnedCurve& curve);
    void FillMeasured();
    QAbstractAxis* VoltageAxis() const;
    QScatterSeries* m_pDataSheet;
    QScatterSeries* m_pSimulated;
    QScatterSeries* m_pVaristorEnd;
    QLineSeries* m_pInom;
    QLineSeries* m_pLimit;
    QGraphicsSimpleTextItem* m_pInomLabel;
    QGraphicsSimpleTextItem* m_pLimitLabel;
};

// One more waveform's voltage on the surge plot: another tolerance corner.
struct SurgeTrace {
    QString name;
    std::vector<SurgeSample> samples;
};

// A surge: voltage across the part and current through it over time, and the voltage of
// the other tolerance corners.
class CSurgeChart : public QChart {
    Q_OBJECT
public:
    CSurgeChart();
    ~CSurgeChart() override;

    // The chart keeps the samples for its crosshair: hand them over where they are made.
    void SetSamples(std::vector<SurgeSample> samples, const QString& title, std::vector<SurgeTrace> otherCorners = {},
                    const QString& voltageName = {}, const QString& currentName = {});
    // Voltage and current at time x (us), for the crosshair: of each tolerance corner where
    // there are several; none off the waveform.
    std::optional<ReadOff> ReadAt(double x) const;
    void Clear(const QString& title);
    QLineSeries* VoltageSeries() const { return m_pVoltage; }
    QLineSeries* CurrentSeries() const { return m_pCurrent; }
    // What the series' values are in: 1000 where the axis reads kV (or kA).
    double VoltageScale() const { return m_dVScale; }
    double CurrentScale() const { return m_dIScale; }

private:
    // The series drawn anew for the time range on show (a zoom or pan of the time axis).
    void Refine(double fromUs, double toUs);
    // The part's voltage and current in the chart and its legend, or out of both.
    void ShowMain(bool shown);
    // Fewer labelled steps on the voltage and current axes where the plot is short; always:
    // also where their number stays (the ticks of a new range).
    void FitSteps(bool always);
    static constexpr int kValueSteps = 6;
    int m_nValueSteps = kValueSteps;

    QValueAxis* m_pAxisT;
    QValueAxis* m_pAxisV;
    QValueAxis* m_pAxisI;
    bool m_bFilling = false;
    QLineSeries* m_pVoltage;
    QLineSeries* m_pCurrent;
    std::vector<QLineSeries*> m_corners;
    // The samples of the corner drawn in full, then of the others.
    struct Trace {
        QString name;
        std::vector<SurgeSample> samples;
    };
    std::vector<Trace> m_traces;
    // The series hold volts and amperes divided by these: the axes' prefixes.
    double m_dVScale = 1;
    double m_dIScale = 1;
};
