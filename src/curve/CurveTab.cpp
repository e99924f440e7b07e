#include "CurveTab.h"

#include "CurveCsv.h"
#include "CurveExport.h"
#include "Messages.h"
#include "ModelCurve.h"
#include "PlotView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString Percent(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    return QString::asprintf("%+.2f %%", value);
}

// A reason as a sentence.
QString Sentence(const std::string& text)
{
    QString s = QString::fromStdString(text);
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    if (!s.endsWith(QLatin1Char('.')))
        s += QLatin1Char('.');
    return s;
}

}  // namespace

CCurveTab::CCurveTab(NgspiceOptions& options, QWidget* parent) : CDockTab(options, parent)
{
    setObjectName(QStringLiteral("curveTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pChart = new CCurveChart;
    m_pView = MakePlotView(m_pChart, this);
    m_pView->readOff = [this](QPointF value) { return m_pChart->ReadAt(value.x(), value.y()); };
    layout->addWidget(m_pView);
}

void CCurveTab::SetPart(const CMovObj* part, bool otherPart)
{
    const bool otherName = !part || !m_part || part->m_strName != m_part->m_strName;
    if (part)
        m_part = *part;
    else
        m_part.reset();
    if (otherName) {
        const auto it = m_part ? m_measured.find(m_part->m_strName) : m_measured.end();
        m_pChart->SetMeasured(it == m_measured.end() ? std::vector<CurvePoint>{} : it->second.points);
        m_strMeasuredFile = it == m_measured.end() ? QString() : it->second.file;
    }
    m_data.reset();
    m_strUnusable.clear();
    if (otherPart)
        m_result.reset();
}

QString CCurveTab::Unusable()
{
    if (!m_part || m_data)
        return m_strUnusable;
    const ModelCurve curve(*m_part);
    m_data.emplace();
    if (const std::string unusable = UnusableReason(curve); !unusable.empty()) {
        m_strUnusable = Sentence(unusable);
    } else {
        *m_data = MakeCurvePlotData(curve, 200, m_pChart->Measured());
        if (m_data->model.empty())
            m_strUnusable = QStringLiteral("The model's law has no solution in the plotted range: it ends at %1.")
                                .arg(FormatSi(curve.LimitCurrent().value_or(0), QStringLiteral("A")));
    }
    return m_strUnusable;
}

void CCurveTab::Draw(const QString& title, bool /*beingEdited*/)
{
    if (!m_part || !Unusable().isEmpty())
        return;
    m_pView->NewPlot();
    m_pChart->SetData(*m_data, title);
    if (m_result)
        m_pChart->SetSimulated(m_result->points);
}

void CCurveTab::AddReadout(ReadoutRows& rows) const
{
    if (!m_part)
        return;
    const CMovObj& part = *m_part;
    const ModelCurve curve(part);
    const CurveReadout r = MakeReadout(curve, part);
    const QString v = QStringLiteral("V");
    rows.emplace_back(QStringLiteral("Model V at I1"), QStringLiteral("%1 at %2 (%3 from %4)")
                                                           .arg(FormatSi(r.vAtI1, v, 4), FormatSi(part.m_dI1, QStringLiteral("A")),
                                                                Percent(r.deviationI1), FormatSi(part.m_dV1, v, 4)));
    rows.emplace_back(QStringLiteral("Model V at I2"), QStringLiteral("%1 at %2 (%3 from %4)")
                                                           .arg(FormatSi(r.vAtI2, v, 4), FormatSi(part.m_dI2, QStringLiteral("A")),
                                                                Percent(r.deviationI2), FormatSi(part.m_dV2, v, 4)));
    rows.emplace_back(QStringLiteral("N (alpha)"), QStringLiteral("%1 (%2)").arg(r.n).arg(r.alpha, 0, 'f', 3));
    rows.emplace_back(QStringLiteral("Limit of the law"),
                      r.limit ? FormatSi(*r.limit, QStringLiteral("A")) : QStringLiteral("none"));
    // Above it the voltage runs away: no surge result there describes a varistor.
    rows.emplace_back(QStringLiteral("Varistor end"),
                      r.varistorEnd ? QStringLiteral("%1 at %2 (alpha below 1)")
                                          .arg(FormatSi(*r.varistorEnd, QStringLiteral("A")),
                                               FormatSi(r.varistorEndVoltage, v, 4))
                                    : QStringLiteral("none below the limit"));
    if (const std::vector<CurvePoint>& measured = m_pChart->Measured(); !measured.empty()) {
        // The model's largest deviation from the measured points it reaches.
        double worst = 0, at = 0;
        int used = 0;
        for (const CurvePoint& p : measured) {
            const double model = curve.VoltageAt(p.current);
            if (!std::isfinite(model))
                continue;
            ++used;
            const double deviation = (model - p.voltage) / p.voltage * 100;
            if (std::fabs(deviation) >= std::fabs(worst)) {
                worst = deviation;
                at = p.current;
            }
        }
        rows.emplace_back(QStringLiteral("Model vs measured"),
                          used == 0 ? QStringLiteral("no measured point within the law's range")
                                    : QStringLiteral("%1 at %2, the largest of %3 point(s) of %4")
                                          .arg(Percent(worst), FormatSi(at, QStringLiteral("A")))
                                          .arg(used)
                                          .arg(m_strMeasuredFile));
    }
    if (m_result) {
        rows.emplace_back(QStringLiteral("ngspice V at I1"), FormatSi(m_result->vAtI1, v, 4));
        rows.emplace_back(QStringLiteral("ngspice V at I2"), FormatSi(m_result->vAtI2, v, 4));
        rows.emplace_back(QStringLiteral("Largest deviation"),
                          QString::asprintf("%.3f %% (ngspice from model)", m_result->maxDeviation));
    }
}

void CCurveTab::Run()
{
    if (!m_part)
        return;
    const CMovObj part = *m_part;
    StartRun([part](const NgspiceOptions& options) { return SimulateDc(part, options); },
             [this](const DcSimulation& result) { Finished(result); }, QStringLiteral("Simulating in ngspice"));
}

void CCurveTab::Finished(const DcSimulation& result)
{
    EndRun();
    if (result.run.ok()) {
        m_result = result;
        m_pChart->SetSimulated(result.points);
        emit wantsShown();
        emit message(QStringLiteral("ngspice: %1 points; the largest deviation from the model is %2 %.")
                         .arg(result.points.size())
                         .arg(result.maxDeviation, 0, 'f', 3),
                     false);
    } else {
        ShowRunFailure(result.run, QStringLiteral("Simulate failed: "));
    }
    emit runEnded();
}

bool CCurveTab::Pin()
{
    if (!m_part)
        return false;
    if (!m_pChart->Pin(PartName(*m_part))) {
        emit message(QStringLiteral("At most %1 curves can be pinned: clear them first.").arg(CCurveChart::kMaxPinned), true);
        return false;
    }
    emit message(QStringLiteral("Pinned %1: the next part is drawn over it.").arg(PartName(*m_part)), false);
    return true;
}

void CCurveTab::ClearPinned()
{
    // A cursor may read a curve that goes.
    m_pView->ClearCursors();
    m_pChart->ClearPinned();
}

QString CCurveTab::LoadMeasured(const QString& path)
{
    if (!m_part)
        return QStringLiteral("No part is shown to compare the measured points with.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileErrorMessage(QStringLiteral("Cannot read"), path, file.errorString());
    const QByteArray bytes = file.read(16 * 1024 * 1024);
    std::vector<CurvePoint> points;
    if (const std::string why = ReadMeasuredCsv(bytes.toStdString(), points); !why.empty())
        return QStringLiteral("Cannot use %1 as measured points: %2.").arg(QDir::toNativeSeparators(path), QString::fromStdString(why));
    m_pView->ClearCursors();
    m_pChart->SetMeasured(points);
    m_strMeasuredFile = QFileInfo(path).fileName();
    m_measured[m_part->m_strName] = {points, m_strMeasuredFile};
    emit readoutChanged();
    return {};
}

void CCurveTab::ClearMeasured()
{
    m_pView->ClearCursors();
    m_pChart->SetMeasured({});
    m_strMeasuredFile.clear();
    if (m_part)
        m_measured.erase(m_part->m_strName);
    emit readoutChanged();
}

namespace {
struct CurveState {
    std::optional<DcSimulation> result;
    std::map<std::string, std::vector<CurvePoint>> measured;
    std::map<std::string, QString> measuredFile;
    std::vector<CCurveChart::PinnedCurve> pinned;
};
}  // namespace

std::any CCurveTab::KeepState() const
{
    CurveState state{m_result, {}, {}, m_pChart->PinnedCurves()};
    for (const auto& [name, measured] : m_measured) {
        state.measured[name] = measured.points;
        state.measuredFile[name] = measured.file;
    }
    return state;
}

void CCurveTab::RestoreState(const std::any& kept)
{
    const CurveState* state = std::any_cast<CurveState>(&kept);
    m_result = state ? state->result : std::nullopt;
    m_measured.clear();
    if (state)
        for (const auto& [name, points] : state->measured)
            m_measured[name] = {points, state->measuredFile.at(name)};
    m_pChart->SetPinned(state ? state->pinned : std::vector<CCurveChart::PinnedCurve>{});
    m_pChart->ClearSimulated();
    // The next part set takes its measured points from the window's own.
    m_part.reset();
    m_data.reset();
}

void CCurveTab::SetLogVoltage(bool log)
{
    // Other axes: the old zoom steps and cursor marks do not fit them.
    m_pView->NewPlot();
    m_pChart->SetLogVoltage(log);
}

QString CCurveTab::ExportTo(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString why;
    if (suffix == u"png")
        why = SaveChartPng(*m_pView, path);
    else if (suffix == u"svg")
        why = SaveChartSvg(*m_pView, path, m_pChart->title());
    else if (suffix == u"csv")
    {
        // Every curve drawn: the pinned ones and the measured points after the part's own.
        const std::vector<CCurveChart::PinnedCurve> pinned = m_pChart->PinnedCurves();
        std::vector<NamedCurve> others;
        for (const CCurveChart::PinnedCurve& curve : pinned)
            others.push_back({QStringLiteral("pinned:") + curve.name, &curve.points});
        if (!m_pChart->Measured().empty())
            others.push_back({QStringLiteral("measured:") + m_strMeasuredFile, &m_pChart->Measured()});
        why = SaveTextFile(path, CurveCsv(m_pChart->Data(), m_pChart->Simulated(), others));
    }
    else
        return QStringLiteral("Cannot export to %1: the name must end in .png, .svg or .csv.").arg(QDir::toNativeSeparators(path));
    if (!why.isEmpty())
        return FileErrorMessage(QStringLiteral("Cannot export to"), path, why);
    return {};
}
