#include "SurgeTab.h"

#include "CurveChart.h"
#include "CurveExport.h"
#include "FoldingChoices.h"
#include "Messages.h"
#include "PlotView.h"
#include "ChildProcess.h"
#include "Csv.h"
#include "Ratings.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QToolButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <QVBoxLayout>
#include <fmt/format.h>
#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

// " (V1, V2 x 0.9)": the tolerance corner a figure comes from.
QString CornerName(double scale) { return QStringLiteral(" (V1, V2 x %1)").arg(scale, 0, 'g', 3); }

// The corner where figure is largest, of those that ran; the worst clamp when none did.
const SurgeCorner& WorstOf(const SurgeResult& bench, double SurgeCorner::*figure)
{
    const SurgeCorner* most = &bench.corners[static_cast<std::size_t>(std::max(bench.worstClamp, 0))];
    for (const SurgeCorner& c : bench.corners)
        if (c.ok() && std::fabs(c.*figure) > std::fabs(most->*figure))
            most = &c;
    return *most;
}

}  // namespace

QString FormatI2t(double value)
{
    // No prefix: "m" or "k" before A\u00b2s reads as a prefix on the ampere, squared with
    // it, and puts the figure off by the prefix's square.
    const QString unit = QStringLiteral(" A\u00b2s");
    if (!std::isfinite(value))
        return QStringLiteral("-");
    if (value == 0)
        return QStringLiteral("0") + unit;
    const double magnitude = std::floor(std::log10(std::fabs(value)));
    if (magnitude < -3 || magnitude >= 6)
        return QString::number(value, 'e', 3) + unit;
    return QString::number(value, 'f', std::max(0, 3 - static_cast<int>(magnitude))) + unit;
}

CSurgeTab::CSurgeTab(NgspiceOptions& options, QWidget* parent) : CDockTab(options, parent)
{
    setObjectName(QStringLiteral("surgeTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_pChart = new CSurgeChart;
    m_pView = MakePlotView(m_pChart, this);
    m_pView->readOff = [this](QPointF value) { return m_pChart->ReadAt(value.x()); };
    layout->addWidget(m_pView, 1);
    m_pVerdict = new QLabel(this);
    m_pVerdict->setObjectName(QStringLiteral("verdict"));
    m_pVerdict->setWordWrap(true);
    m_pVerdict->setTextFormat(Qt::RichText);
    m_pVerdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pVerdict->hide();
    layout->addWidget(m_pVerdict);
    m_pCircuitResult = new QLabel(this);
    m_pCircuitResult->setObjectName(QStringLiteral("circuitResult"));
    m_pCircuitResult->setWordWrap(true);
    m_pCircuitResult->setTextFormat(Qt::RichText);
    m_pCircuitResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pCircuitResult->hide();
    layout->addWidget(m_pCircuitResult);
    BuildControls();
    m_pChoices = new CFoldingChoices(m_pBenchBox, m_pView, this);
    m_pChoices->summary = [this] { return ChoicesText(); };
    // The fold button at the end of the window's row, beside Circuit....
    if (auto* row = qobject_cast<QBoxLayout*>(m_pCircuitButton->parentWidget()->layout()))
        row->addWidget(m_pChoices->FoldButton());
    layout->addWidget(m_pChoices);
    connect(m_pChoices, &CFoldingChoices::foldedChanged, this, &CSurgeTab::ShowVerdict);
    // The verdict in full, as it shows with the choices open, measured off screen.
    m_pVerdictMeasure = new QLabel(this);
    m_pVerdictMeasure->setWordWrap(true);
    m_pVerdictMeasure->setTextFormat(Qt::RichText);
    m_pVerdictMeasure->hide();
    m_pChoices->besides = [this, layout](int width) {
        int taken = 0;
        if (!m_pVerdict->isHidden()) {
            m_pVerdictMeasure->setFont(m_pVerdict->font());
            m_pVerdictMeasure->setText(m_strVerdict);
            taken += layout->spacing() + m_pVerdictMeasure->heightForWidth(width);
        }
        if (!m_pCircuitResult->isHidden())
            taken += layout->spacing() + m_pCircuitResult->heightForWidth(width);
        return taken;
    };
    // The choices take rows the V/I tab does not have: on the smallest screens (twice the
    // scale on 640 x 512) the plot gives back the window's row, so the main window still fits.
    m_pView->setMinimumHeight(std::max(100, m_pView->minimumHeight() - m_pFrom->sizeHint().height() - 2));
}

namespace {

QString VerdictCorner(double scale) { return QStringLiteral("V x %1").arg(scale, 0, 'g', 3); }

QString Word(const SurgeVerdict& v)
{
    return v.reasons.empty() ? QStringLiteral("not judged") : v.pass ? QStringLiteral("pass") : QStringLiteral("FAIL");
}

}  // namespace

void CSurgeTab::ShowVerdict()
{
    // With the choices folded the plot wants the room: the verdict's first line, its reasons
    // in the tooltip and in the table.
    const qsizetype br = m_strVerdict.indexOf(QStringLiteral("<br>"));
    m_pVerdict->setText(m_pChoices && m_pChoices->IsFolded() && br > 0 ? m_strVerdict.left(br) : m_strVerdict);
}

void CSurgeTab::ShowVerdictRow(bool shown)
{
    for (QWidget* w : m_verdictRow)
        w->setVisible(shown);
}

void CSurgeTab::Judge()
{
    ShowVerdictRow(m_part && ratings::HasRatings(*m_part));
    m_verdicts.clear();
    if (m_part && m_bench && ratings::HasRatings(*m_part)) {
        const VerdictConditions conditions{static_cast<double>(m_pCount->value()), m_pAmbient->value()};
        for (const SurgeCorner& c : m_bench->corners)
            m_verdicts.push_back(JudgeSurge(*m_part, m_benchSetup, c, conditions));
    }
    if (m_verdicts.empty()) {
        m_pVerdict->hide();
        return;
    }
    // The corner told in full: the first that fails, else the worst clamp.
    std::size_t told = static_cast<std::size_t>(std::max(m_bench->worstClamp, 0));
    for (std::size_t k = 0; k < m_verdicts.size(); ++k)
        if (!m_verdicts[k].reasons.empty() && !m_verdicts[k].pass) {
            told = k;
            break;
        }
    const SurgeVerdict& v = m_verdicts[told];
    const bool fails = !v.reasons.empty() && !v.pass;
    // Red and green that read on the theme's background, light or dark.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const QString red = dark ? QStringLiteral("#ff7070") : QStringLiteral("#b00000");
    const QString green = dark ? QStringLiteral("#70d070") : QStringLiteral("#006000");
    const QString grey = dark ? QStringLiteral("#b0b0b0") : QStringLiteral("#555555");
    QString html = QStringLiteral("<b style=\"color:%1\">Verdict: %2</b>")
                       .arg(fails ? red : v.reasons.empty() ? grey : green,
                            Word(v));
    if (m_verdicts.size() > 1) {
        QStringList corners;
        for (std::size_t k = 0; k < m_verdicts.size(); ++k)
            corners << QStringLiteral("%1 %2").arg(VerdictCorner(m_bench->corners[k].scale), Word(m_verdicts[k]));
        html += QStringLiteral(" (%1; below: %2)").arg(corners.join(QStringLiteral(", ")), VerdictCorner(m_bench->corners[told].scale));
    }
    html += QStringLiteral(" for %1 at %2 \u00b0C").arg(m_pCount->value() == 1 ? QStringLiteral("1 pulse")
                                                                                  : QStringLiteral("%1 pulses").arg(m_pCount->value()),
                                                       QString::number(m_pAmbient->value(), 'g', 4));
    if (v.pulsesAllowed)
        html += QStringLiteral("; such surges it can take: %1").arg(QString::fromStdString(DescribePulsesAllowed(v.pulsesAllowed)));
    // What fails in full; what passes by its margin only, in full in the tooltip.
    QStringList within;
    QString tip;
    for (const VerdictReason& r : v.reasons) {
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(r.text);
        if (r.pass)
            within << QStringLiteral("%1 %2 %").arg(QString::fromStdString(r.what)).arg(std::floor(r.Margin() * 100));
        else
            html += QStringLiteral("<br><b style=\"color:%1\">\u2717</b> %2").arg(red, QString::fromStdString(r.text).toHtmlEscaped());
    }
    if (!within.isEmpty())
        html += QStringLiteral("<br>\u2713 within, by: %1").arg(within.join(QStringLiteral(", ")).toHtmlEscaped());
    for (const std::string& why : v.notJudged) {
        html += QStringLiteral("<br>\u2013 not judged: %1").arg(QString::fromStdString(why).toHtmlEscaped());
        tip += QStringLiteral("\nnot judged: ") + QString::fromStdString(why);
    }
    m_pVerdict->setToolTip(tip);
    m_strVerdict = html;
    ShowVerdict();
    m_pVerdict->show();
}

void CSurgeTab::SetPart(const CMovObj* part, bool otherPart)
{
    if (part)
        m_part = *part;
    else
        m_part.reset();
    if (!otherPart) {
        Judge();  // its ratings may have changed
        m_pChoices->Refit(m_result.has_value());
        return;
    }
    m_result.reset();
    m_bench.reset();
    ShowCircuitResult();
    Judge();
    // The 8/20 level follows the part: its I2 as the file writes it.
    if (m_part && WaveRow(static_cast<SurgeWave>(m_pWave->currentData().toInt())).source == SurgeSource::Current)
        m_pLevel->setText(QString::number(SurgePeak(*m_part), 'g', 6));
    // After the level: a folded line tells it.
    m_pChoices->Refit(false);
}

void CSurgeTab::Draw(const QString& title, bool beingEdited)
{
    if (!m_part)
        return;
    m_strNoRunTitle = beingEdited ? title : title + QStringLiteral(": choose a surge, press Surge");
    Show();
}

void CSurgeTab::AddReadout(ReadoutRows& rows) const
{
    if (!m_part || !m_result || !m_bench)
        return;
    const QString v = QStringLiteral("V");
    const ::SurgeResult& bench = *m_bench;
    const SurgeCorner& worst = bench.corners[static_cast<std::size_t>(std::max(bench.worstClamp, 0))];
    const bool corners = bench.corners.size() > 1;
    const QString atCorner = corners ? CornerName(worst.scale) : QString();
    rows.emplace_back(QStringLiteral("Surge"), QString::fromStdString(worst.circuit));
    rows.emplace_back(QStringLiteral("Peak clamping voltage"),
                      FormatSi(worst.peakVoltage, v, 4) + atCorner +
                          (worst.pastVaristorEnd ? QStringLiteral(" (%1)").arg(QLatin1String(kContinuedLawLabel)) : QString()));
    // Each figure of the corner where it is worst: the lowest clamp draws the most current.
    const auto worstOf = [&](double SurgeCorner::*figure) -> const SurgeCorner& { return WorstOf(bench, figure); };
    const auto corner = [&](const SurgeCorner& c) { return corners ? CornerName(c.scale) : QString(); };
    const SurgeCorner& current = worstOf(&SurgeCorner::peakCurrent);
    const SurgeCorner& energy = worstOf(&SurgeCorner::energy);
    const SurgeCorner& i2t = worstOf(&SurgeCorner::i2t);
    rows.emplace_back(QStringLiteral("Surge peak current"), FormatSi(current.peakCurrent, QStringLiteral("A")) + corner(current));
    rows.emplace_back(QStringLiteral("Energy absorbed"), FormatSi(energy.energy, QStringLiteral("J")) + corner(energy));
    // A burst's pulses do not overlap: the run's pulses scale to the burst's count.
    if (const BurstFacts& burst = WaveRow(m_benchSetup.wave).burst; burst.pulses > 0)
        rows.emplace_back(QStringLiteral("Burst energy"),
                          QStringLiteral("%1 (%2 pulses; %3 simulated, x %4)")
                              .arg(FormatSi(energy.burstEnergy, QStringLiteral("J")))
                              .arg(burst.pulses)
                              .arg(energy.pulses)
                              .arg(static_cast<double>(burst.pulses) / energy.pulses, 0, 'g', 4) +
                              corner(energy));
    rows.emplace_back(QStringLiteral("I\u00b2t"), FormatI2t(i2t.i2t) + corner(i2t));
    if (!worst.elements.empty()) {
        QStringList probes, elements;
        for (const SurgeCorner::Probe& p : worst.probes)
            probes << QStringLiteral("%1 %2").arg(QString::fromStdString(p.node), FormatSi(p.peak, v, 4));
        for (const SurgeCorner::Element& e : worst.elements)
            elements << QStringLiteral("%1 %2 (%3)").arg(QString::fromLatin1(e.name.c_str()),
                                                          FormatSi(e.energy, QStringLiteral("J")),
                                                          QString::fromLatin1(e.what.c_str()));
        if (!probes.isEmpty())
            rows.emplace_back(QStringLiteral("Let-through"), probes.join(QStringLiteral(", ")) + atCorner);
        rows.emplace_back(QStringLiteral("Energy by element"), elements.join(QStringLiteral(", ")) + atCorner);
        const EnergyBalance& b = worst.balance;
        rows.emplace_back(QStringLiteral("Energy balance"),
                          QStringLiteral("delivered %1 = part %2 + circuit %3 + generator and line %4 + stored %5 "
                                         "(%6 % off)")
                              .arg(FormatSi(b.delivered, QStringLiteral("J")), FormatSi(b.part, QStringLiteral("J")),
                                   FormatSi(b.circuit, QStringLiteral("J")), FormatSi(b.resistors, QStringLiteral("J")),
                                   FormatSi(b.stored, QStringLiteral("J")))
                              .arg(b.Error() * 100, 0, 'f', 2));
    }
    QStringList past;
    for (const SurgeCorner& c : bench.corners)
        if (c.pastVaristorEnd)
            past << (corners ? QStringLiteral("x %1 at %2").arg(c.scale, 0, 'g', 3).arg(FormatSi(c.pastVaristorEndTime, QStringLiteral("s")))
                             : QStringLiteral("at %1").arg(FormatSi(c.pastVaristorEndTime, QStringLiteral("s"))));
    rows.emplace_back(QStringLiteral("Past the varistor end"),
                      past.isEmpty() ? QStringLiteral("no")
                                     : QStringLiteral("YES, %1: %2").arg(past.join(QStringLiteral(", ")),
                                                                        QString::fromStdString(bench.advice.empty() ? kVaristorEndAdvice : bench.advice)));
    if (!m_verdicts.empty()) {
        QStringList words;
        for (std::size_t k = 0; k < m_verdicts.size(); ++k) {
            const SurgeVerdict& verdict = m_verdicts[k];
            QString reasons;
            for (const VerdictReason& r : verdict.reasons)
                if (!r.pass)
                    reasons += (reasons.isEmpty() ? QStringLiteral(": ") : QStringLiteral("; ")) + QString::fromStdString(r.text);
            words << (corners ? VerdictCorner(bench.corners[k].scale) + QLatin1Char(' ') : QString()) + Word(verdict) + reasons;
        }
        rows.emplace_back(QStringLiteral("Verdict"), words.join(QStringLiteral(", ")));
    }
    if (bench.worstLeakage >= 0) {
        const SurgeCorner& leak = bench.corners[static_cast<std::size_t>(bench.worstLeakage)];
        const QString leakCorner = corners ? CornerName(leak.scale) : QString();
        if (leak.steady.valid)
            rows.emplace_back(QStringLiteral("On the line"), QStringLiteral("%1 at %2 peak, %3 average%4")
                                                                 .arg(FormatSi(leak.steady.leakageCurrent, QStringLiteral("A")),
                                                                      FormatSi(leak.steady.lineVoltage, v),
                                                                      FormatSi(leak.steady.averagePower, QStringLiteral("W")), leakCorner));
        if (leak.lostNeutral.valid)
            rows.emplace_back(QStringLiteral("Lost neutral (400 V)"),
                              QStringLiteral("%1 at peak, %2 average%3")
                                  .arg(FormatSi(leak.lostNeutral.leakageCurrent, QStringLiteral("A")),
                                       FormatSi(leak.lostNeutral.averagePower, QStringLiteral("W")), leakCorner));
    }
}

void CSurgeTab::Run()
{
    if (!m_part)
        return;
    QString why;
    const std::optional<SurgeSetup> setup = SetupShown(&why);
    if (!setup) {
        emit message(QStringLiteral("Surge: ") + why, true);
        return;
    }
    SampleRequest samples;
    if (sampleRequest) {
        const std::optional<SampleRequest> asked = sampleRequest(&why);
        if (!asked) {
            emit message(QStringLiteral("Monte Carlo: ") + why, true);
            return;
        }
        samples = *asked;
    }
    if (samples.count > 0 && !(setup->tolerance > 0)) {
        emit message(QStringLiteral("Monte Carlo: the samples are drawn within the tolerance: choose Tol. \u00b15 % or more, "
                                    "or set Samples to off"),
                     true);
        return;
    }
    const CMovObj part = *m_part;
    m_benchSetup = *setup;
    const SurgeSetup chosen = *setup;
    m_progress = std::make_shared<std::atomic<std::size_t>>(0);
    m_nSamplesAsked = samples.count;
    const auto progress = m_progress;
    StartRun(
        [part, chosen, samples, progress](const NgspiceOptions& options) {
            SurgeRun run;
            run.bench = RunSurgeBench(part, chosen, options);
            // The samples only where the corners ran: they bound them, and a part that
            // cannot run is refused once.
            if (samples.count == 0 || !run.bench.ok() || !run.bench.refused.empty() || (options.cancel && *options.cancel))
                return run;
            SpreadRun& spread = run.spread.emplace();
            spread.request = samples;
            spread.setup = chosen;
            spread.samples = RunSamples(part, chosen, samples.count, samples.seed, samples.distribution, CoresToUse(),
                                        options, progress.get());
            for (SurgeCorner c : run.bench.corners) {
                c.samples.clear();
                spread.corners.push_back(std::move(c));
            }
            return run;
        },
        [this](const SurgeRun& run) { Finished(run); },
        (samples.count > 0 ? QStringLiteral("Running the surge and %1 samples in ngspice (%2)").arg(samples.count)
                           : QStringLiteral("Running the surge in ngspice (%2)"))
            .arg(QString::fromStdString(DescribeSurgeCircuit(chosen))));
}

QString CSurgeTab::RunProgress() const
{
    if (!IsRunning() || !m_progress || m_nSamplesAsked == 0 || *m_progress == 0)
        return {};
    return QStringLiteral("%1 of %2 samples").arg(m_progress->load()).arg(m_nSamplesAsked);
}

void CSurgeTab::Finished(const SurgeRun& run)
{
    Finished(run.bench, !run.spread);
    if (!run.spread)
        return;
    emit samplesRan(*run.spread);
    const MonteCarloSummary summary = Summarize(run.spread->samples, run.spread->samples.size(), run.spread->request.clampLimit);
    if (summary.ran < run.spread->samples.size()) {
        for (const SampleFigures& s : run.spread->samples)
            if (!s.ran) {
                if (s.message == "stopped")
                    emit message(QStringLiteral("Monte Carlo stopped: %1 of %2 samples ran.").arg(summary.ran).arg(run.spread->samples.size()), false);
                else
                    emit message(QStringLiteral("Monte Carlo: %1 of %2 samples failed; the first: sample %3: %4")
                                     .arg(run.spread->samples.size() - summary.ran)
                                     .arg(run.spread->samples.size())
                                     .arg(s.index)
                                     .arg(QString::fromStdString(s.message)),
                                 true);
                break;
            }
    } else {
        QString text = QStringLiteral("Monte Carlo: %1 samples; clamp %2 to %3, median %4.")
                           .arg(summary.ran)
                           .arg(FormatSi(summary.clamp.min, QStringLiteral("V"), 4), FormatSi(summary.clamp.max, QStringLiteral("V"), 4),
                                FormatSi(summary.clamp.p50, QStringLiteral("V"), 4));
        if (run.spread->request.clampLimit)
            text += QStringLiteral(" Above %1: %2 of them.").arg(FormatSi(*run.spread->request.clampLimit, QStringLiteral("V"), 4)).arg(summary.overLimit);
        if (summary.pastEnd > 0)
            text += QStringLiteral(" %1 went past the varistor end.").arg(summary.pastEnd);
        emit message(text, summary.pastEnd > 0);
    }
    emit runEnded();
}

void CSurgeTab::Finished(const ::SurgeResult& result, bool last)
{
    EndRun();
    const bool anyRan = result.refused.empty() && result.worstClamp >= 0 &&
                        result.corners[static_cast<std::size_t>(result.worstClamp)].ok();
    if (anyRan && result.ok()) {
        m_bench = result;
        const SurgeCorner& worst = result.corners[static_cast<std::size_t>(result.worstClamp)];
        m_result = worst;
        Judge();
        Show();
        m_pChoices->Refit(true, true);
        emit wantsShown();
        const SurgeCorner& energy = WorstOf(result, &SurgeCorner::energy);
        const bool corners = result.corners.size() > 1;
        QString text = QStringLiteral("Surge: peak clamping voltage %1, energy %2.")
                           .arg(FormatSi(worst.peakVoltage, QStringLiteral("V"), 4) + (corners ? CornerName(worst.scale) : QString()) +
                                    (worst.pastVaristorEnd ? QStringLiteral(" (%1)").arg(QLatin1String(kContinuedLawLabel)) : QString()),
                                FormatSi(energy.energy, QStringLiteral("J")) + (corners ? CornerName(energy.scale) : QString()));
        if (!worst.probes.empty()) {
            QStringList probes;
            for (const SurgeCorner::Probe& p : worst.probes)
                probes << QStringLiteral("%1 %2").arg(QString::fromStdString(p.node), FormatSi(p.peak, QStringLiteral("V"), 4));
            text += QStringLiteral(" Let-through: %1.").arg(probes.join(QStringLiteral(", ")));
        }
        if (result.pastVaristorEnd())
            text += QStringLiteral(" The current went past the varistor end: ") +
                    QString::fromStdString(result.advice.empty() ? kVaristorEndAdvice : result.advice) + QLatin1Char('.');
        emit message(text, result.pastVaristorEnd());
    } else if (!result.refused.empty()) {
        emit message(QStringLiteral("Surge refused: ") + QString::fromStdString(result.refused), true);
    } else {
        NgspiceRun failed;
        for (const SurgeCorner& c : result.corners)
            if (!c.ok()) {
                failed = c.run;
                break;
            }
        ShowRunFailure(failed, QStringLiteral("Surge failed: "));
    }
    if (last)
        emit runEnded();
}

namespace {
bool Inside(const SurgeSample& s, const std::pair<double, double>& window)
{
    return s.time >= window.first && s.time <= window.second;
}
}  // namespace

void CSurgeTab::Show()
{
    if (!m_part)
        return;
    m_pView->NewPlot();
    const std::optional<TimeSpan> window = TimeWindow();
    // Pinned runs: their voltage, by name, after the corners; on their own until the next run.
    std::vector<SurgeTrace> pinned;
    pinned.reserve(m_pinned.size());
    for (const PinnedRun& run : m_pinned)
        pinned.push_back({run.name, Windowed(run.samples, window)});
    if (!m_result || !m_bench) {
        if (pinned.empty())
            m_pChart->Clear(m_strNoRunTitle);
        else
            m_pChart->SetSamples({}, m_strNoRunTitle, std::move(pinned));
        return;
    }
    std::vector<SurgeTrace> others;
    QString name = QStringLiteral("Voltage");
    const auto cornerName = [](double scale) { return QStringLiteral("V x %1").arg(scale, 0, 'g', 3); };
    if (m_bench->corners.size() > 1) {
        for (int k = 0; k < static_cast<int>(m_bench->corners.size()); ++k)
            if (k != m_bench->worstClamp)
                others.push_back({cornerName(m_bench->corners[static_cast<std::size_t>(k)].scale),
                                  Windowed(m_bench->corners[static_cast<std::size_t>(k)].samples, window)});
        name = cornerName(m_bench->corners[static_cast<std::size_t>(m_bench->worstClamp)].scale);
    }
    std::move(pinned.begin(), pinned.end(), std::back_inserter(others));
    // An own circuit's probes on the voltage axis, beside the part's voltage.
    // They share the part's times, so the part's samples decide what the window keeps.
    const std::vector<SurgeSample>& times = m_result->samples;
    const bool narrowed = window && WindowHolds(times, *window);
    for (const SurgeCorner::Probe& p : m_result->probes) {
        if (p.voltage.size() != times.size())
            continue;
        std::vector<SurgeSample> trace;
        for (std::size_t k = 0; k < times.size(); ++k)
            if (!narrowed || Inside(times[k], *window))
                trace.push_back({times[k].time, p.voltage[k], 0.0});
        others.push_back({QStringLiteral("v(%1)").arg(QString::fromStdString(p.node)), std::move(trace)});
    }
    if (!m_result->probes.empty() && m_bench->corners.size() == 1)
        name = QStringLiteral("Part's voltage");
    ShowCircuitResult();
    // The current drawn is the worst clamp's: the legend says so.
    const QString current = m_bench->corners.size() > 1
                                ? QStringLiteral("I x %1").arg(m_bench->corners[static_cast<std::size_t>(m_bench->worstClamp)].scale, 0, 'g', 3)
                                : QStringLiteral("Current");
    m_pChart->SetSamples(Windowed(m_result->samples, window), Title(), std::move(others), name, current);
}

QString CSurgeTab::Title() const
{
    QString title = m_part ? PartName(*m_part) : QString();
    if (m_result && m_bench) {
        const SurgeSetup& s = m_benchSetup;
        title += QStringLiteral(": %1 %2").arg(QString::fromLatin1(WaveRow(s.wave).name),
                                               FormatSi(s.level, QString::fromLatin1(WaveRow(s.wave).unit)));
        if (s.line.kind != SurgeLine::Kind::None)
            title += QStringLiteral(" on ") + QString::fromStdString(FormatSurgeLineName(s.line));
        title += QStringLiteral("; peak %1").arg(FormatSi(m_result->peakVoltage, QStringLiteral("V"), 4));
        // A plot of part of the run says which part.
        if (const auto window = TimeWindow();
            window && (std::isfinite(window->first) || std::isfinite(window->second)) && WindowHolds(m_result->samples, *window))
        {
            // In the fields' own unit, short: the title has little room.
            const auto us = [](double s) { return QString::number(s * 1e6, 'g', 6); };
            const QString unit = QStringLiteral(" \u00b5s");
            if (!std::isfinite(window->first))
                title += QStringLiteral("; to ") + us(window->second) + unit;
            else if (!std::isfinite(window->second))
                title += QStringLiteral("; from ") + us(window->first) + unit;
            else
                title += QStringLiteral("; %1 to %2").arg(us(window->first), us(window->second)) + unit;
        }
    }
    return title;
}

void CSurgeTab::BuildControls()
{
    m_pBenchBox = new QWidget(this);
    m_pBenchBox->setObjectName(QStringLiteral("surgeBench"));
    auto* grid = new QGridLayout(m_pBenchBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // The key of a label goes to its field, also where the field sits in a box with its unit.
    const auto label = [&](const QString& text, QWidget* field, int row, int column, QWidget* box = nullptr) {
        auto* l = new QLabel(text, m_pBenchBox);
        l->setBuddy(field);
        grid->addWidget(l, row, column);
        grid->addWidget(box ? box : field, row, column + 1);
    };
    m_pWave = new QComboBox(m_pBenchBox);
    m_pWave->setObjectName(QStringLiteral("wave"));
    for (const SurgeWaveRow& wave : SurgeWaves()) {
        m_pWave->addItem(QString::fromLatin1(wave.name), static_cast<int>(wave.wave));
        m_pWave->setItemData(m_pWave->count() - 1, QString::fromLatin1(wave.title), Qt::ToolTipRole);
    }
    m_pWave->setToolTip(QStringLiteral("The surge generator"));
    auto* levelBox = new QWidget(m_pBenchBox);
    auto* levelRow = new QHBoxLayout(levelBox);
    levelRow->setContentsMargins(0, 0, 0, 0);
    levelRow->setSpacing(3);
    m_pLevel = new QLineEdit(levelBox);
    m_pLevel->setObjectName(QStringLiteral("level"));
    m_pLevel->setToolTip(QStringLiteral("Peak current (8/20) or open-circuit peak voltage"));
    m_pLevelUnit = new QLabel(QStringLiteral("A"), levelBox);
    levelRow->addWidget(m_pLevel, 1);
    levelRow->addWidget(m_pLevelUnit);
    m_pLine = new QComboBox(m_pBenchBox);
    m_pLine->setObjectName(QStringLiteral("line"));
    for (const char* line : {"none", "230ac", "120ac60", "400ac", "24dc", "48dc"})
        if (const std::optional<SurgeLine> parsed = ParseSurgeLine(line))
            m_pLine->addItem(QString::fromStdString(DescribeSurgeLine(*parsed)), QString::fromLatin1(line));
    m_pLine->setToolTip(QStringLiteral("The line the part sits across, behind its line impedance"));
    m_pPhase = new QDoubleSpinBox(m_pBenchBox);
    m_pPhase->setObjectName(QStringLiteral("phase"));
    m_pPhase->setRange(0, 360);
    m_pPhase->setDecimals(0);
    m_pPhase->setValue(90);
    m_pPhase->setSuffix(QStringLiteral("\u00b0"));
    m_pPhase->setToolTip(QStringLiteral("The AC line's phase angle at the surge's start"));
    m_pImpedance = new QComboBox(m_pBenchBox);
    m_pImpedance->setObjectName(QStringLiteral("impedance"));
    m_pImpedance->addItem(QStringLiteral("none"), 0.0);
    m_pImpedance->addItem(QStringLiteral("10 \u03a9"), 10.0);
    m_pImpedance->addItem(QStringLiteral("40 \u03a9"), 40.0);
    m_pImpedance->setToolTip(QStringLiteral("Added source impedance: the standard's 10 or 40 ohm coupling of line-to-earth paths"));
    m_pTolerance = new QComboBox(m_pBenchBox);
    m_pTolerance->setObjectName(QStringLiteral("tolerance"));
    m_pTolerance->addItem(QStringLiteral("nominal"), 0.0);
    m_pTolerance->addItem(QStringLiteral("\u00b15 %"), 5.0);
    m_pTolerance->addItem(QStringLiteral("\u00b110 %"), 10.0);
    m_pTolerance->addItem(QStringLiteral("\u00b120 %"), 20.0);
    m_pTolerance->setToolTip(QStringLiteral("Tolerance on V1 and V2: three corners, the worst clamp and leakage reported"));
    // Two choices a row: the dock is narrow, at twice the scale too. The keys keep clear of
    // the menu bar's (F, E, V, P, W, H) and the buttons' (S, U, X, T).
    label(QStringLiteral("W&ave"), m_pWave, 0, 0);
    label(QStringLiteral("Leve&l"), m_pLevel, 0, 2, levelBox);
    label(QStringLiteral("Li&ne"), m_pLine, 1, 0);
    label(QStringLiteral("Phase an&gle"), m_pPhase, 1, 2);
    label(QStringLiteral("&Zs"), m_pImpedance, 2, 0);
    label(QStringLiteral("T&ol."), m_pTolerance, 2, 2);
    m_pCount = new QSpinBox(m_pBenchBox);
    m_pCount->setObjectName(QStringLiteral("count"));
    m_pCount->setRange(1, 1000000);
    m_pCount->setValue(1);
    m_pCount->setToolTip(QStringLiteral("The verdict: this many such surges over the part's life, by its pulse derating"));
    m_pAmbient = new QDoubleSpinBox(m_pBenchBox);
    m_pAmbient->setObjectName(QStringLiteral("ambient"));
    m_pAmbient->setRange(-55, 200);
    m_pAmbient->setDecimals(0);
    m_pAmbient->setValue(25);
    m_pAmbient->setSuffix(QStringLiteral(" \u00b0C"));
    m_pAmbient->setToolTip(QStringLiteral("The verdict: the ambient temperature the ratings are derated for"));
    // The plot's time window: two fields and their unit in one box.
    auto* windowBox = new QWidget(m_pBenchBox);
    auto* windowRow = new QHBoxLayout(windowBox);
    windowRow->setContentsMargins(0, 0, 0, 0);
    windowRow->setSpacing(3);
    m_pFrom = new QLineEdit(windowBox);
    m_pFrom->setObjectName(QStringLiteral("windowFrom"));
    m_pFrom->setPlaceholderText(QStringLiteral("start"));
    m_pFrom->setToolTip(QStringLiteral("The plot and its export from this time in \u00b5s; empty: from the run's start"));
    m_pTo = new QLineEdit(windowBox);
    m_pTo->setObjectName(QStringLiteral("windowTo"));
    m_pTo->setPlaceholderText(QStringLiteral("end"));
    m_pTo->setToolTip(QStringLiteral("The plot and its export up to this time in \u00b5s; empty: to the run's end"));
    windowRow->addWidget(m_pFrom, 1);
    windowRow->addWidget(new QLabel(QStringLiteral("to"), windowBox));
    windowRow->addWidget(m_pTo, 1);
    windowRow->addWidget(new QLabel(QStringLiteral("\u00b5s"), windowBox));
    auto* windowLabel = new QLabel(QStringLiteral("W&indow"), m_pBenchBox);
    windowLabel->setBuddy(m_pFrom);
    grid->addWidget(windowLabel, 4, 0);
    grid->addWidget(windowBox, 4, 1, 1, 3);
    for (QLineEdit* field : {m_pFrom, m_pTo})
        connect(field, &QLineEdit::editingFinished, this, &CSurgeTab::WindowChanged);
    // The engineer's own circuit: the file with Browse... and the nodes to probe, in a small
    // dialog of their own behind a button on the window's row (the dock has no height for
    // another row on the smallest screens); the button stays down while a file is set.
    m_pCircuitButton = new QToolButton(windowBox);
    m_pCircuitButton->setObjectName(QStringLiteral("circuitButton"));
    m_pCircuitButton->setText(QStringLiteral("&Circuit..."));
    m_pCircuitButton->setCheckable(true);
    windowRow->addWidget(m_pCircuitButton);
    m_pCircuitDialog = new QDialog(this);
    m_pCircuitDialog->setObjectName(QStringLiteral("circuitDialog"));
    m_pCircuitDialog->setWindowTitle(QStringLiteral("Own Circuit"));
    auto* form = new QFormLayout(m_pCircuitDialog);
    auto* circuitBox = new QWidget(m_pCircuitDialog);
    auto* circuitRow = new QHBoxLayout(circuitBox);
    circuitRow->setContentsMargins(0, 0, 0, 0);
    circuitRow->setSpacing(3);
    m_pCircuit = new QLineEdit(circuitBox);
    m_pCircuit->setObjectName(QStringLiteral("circuit"));
    m_pCircuit->setPlaceholderText(QStringLiteral("the part alone"));
    m_pCircuit->setToolTip(QStringLiteral("Your own circuit, a SPICE fragment: the generator connects at its node in, "
                                          "the part is used by its name (X1 in prot NAME); empty: the part alone"));
    m_pCircuit->setMinimumWidth(m_pCircuit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
    m_pBrowse = new QToolButton(circuitBox);
    m_pBrowse->setText(QStringLiteral("&Browse..."));
    m_pBrowse->setObjectName(QStringLiteral("browseCircuit"));
    m_pBrowse->setToolTip(QStringLiteral("Choose the circuit file"));
    circuitRow->addWidget(m_pCircuit, 1);
    circuitRow->addWidget(m_pBrowse);
    m_pProbes = new QLineEdit(m_pCircuitDialog);
    m_pProbes->setObjectName(QStringLiteral("probes"));
    m_pProbes->setPlaceholderText(QStringLiteral("nodes, e.g. prot"));
    m_pProbes->setToolTip(QStringLiteral("Nodes of the circuit whose peak voltage (the let-through) is reported and "
                                         "plotted, separated by spaces"));
    auto* circuitLabel = new QLabel(QStringLiteral("Circuit &file"), m_pCircuitDialog);
    circuitLabel->setBuddy(m_pCircuit);
    auto* probesLabel = new QLabel(QStringLiteral("P&robes"), m_pCircuitDialog);
    probesLabel->setBuddy(m_pProbes);
    form->addRow(circuitLabel, circuitBox);
    form->addRow(probesLabel, m_pProbes);
    auto* note = new QLabel(QStringLiteral("The generator and the line connect at the circuit's node <b>in</b> and "
                                           "ground <b>0</b>; use the part by its name, the library's other parts by "
                                           "theirs, and the gas discharge tube as <b>GDT</b>."),
                            m_pCircuitDialog);
    note->setWordWrap(true);
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_pCircuitDialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, m_pCircuitDialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, m_pCircuitDialog, &QDialog::reject);
    connect(m_pCircuitButton, &QToolButton::clicked, this, &CSurgeTab::EditCircuit);
    connect(m_pBrowse, &QToolButton::clicked, this, &CSurgeTab::BrowseCircuit);
    connect(m_pCircuit, &QLineEdit::textChanged, this, [this] {
        const QString path = m_pCircuit->text().trimmed();
        m_pProbes->setEnabled(!path.isEmpty());
        m_pCircuitButton->setChecked(!path.isEmpty());
        m_pCircuitButton->setToolTip(path.isEmpty() ? QStringLiteral("Put the part into your own circuit (a SPICE "
                                                                     "fragment) and probe its nodes")
                                                    : QStringLiteral("Circuit: %1; probes: %2")
                                                          .arg(path, m_pProbes->text().trimmed().isEmpty()
                                                                         ? QStringLiteral("none")
                                                                         : m_pProbes->text().trimmed()));
    });
    m_pProbes->setEnabled(false);
    m_pCircuitButton->setToolTip(QStringLiteral("Put the part into your own circuit (a SPICE fragment) and probe its nodes"));
    label(QStringLiteral("Pulses"), m_pCount, 3, 0);
    label(QStringLiteral("A&mbient"), m_pAmbient, 3, 2);
    // Shown only for a part that states ratings: they judge nothing else.
    for (int column = 0; column < 4; ++column)
        m_verdictRow.push_back(grid->itemAtPosition(3, column)->widget());
    ShowVerdictRow(false);
    // The verdict is arithmetic on the run: new conditions need no new run.
    connect(m_pCount, &QSpinBox::valueChanged, this, [this] {
        Judge();
        emit readoutChanged();
    });
    connect(m_pAmbient, &QDoubleSpinBox::valueChanged, this, [this] {
        Judge();
        emit readoutChanged();
    });
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    for (QComboBox* combo : {m_pWave, m_pLine, m_pImpedance, m_pTolerance})
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pLine->setMinimumContentsLength(8);
    m_pWave->setMinimumContentsLength(5);
    m_pImpedance->setMinimumContentsLength(4);
    m_pTolerance->setMinimumContentsLength(5);
    m_pLevel->setMinimumWidth(m_pLevel->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8);
    for (QLineEdit* field : {m_pFrom, m_pTo})
        field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8);
    for (QWidget* w : std::initializer_list<QWidget*>{m_pWave, m_pLevel, m_pLine, m_pPhase, m_pImpedance, m_pTolerance,
                                                      m_pCount, m_pAmbient, m_pFrom, m_pTo, m_pCircuitButton})
        w->setStatusTip(w->toolTip());
    connect(m_pWave, &QComboBox::currentIndexChanged, this, &CSurgeTab::WaveChanged);
    connect(m_pLine, &QComboBox::currentIndexChanged, this,
            [this] { m_pPhase->setEnabled(m_pLine->currentData().toString().contains(QStringLiteral("ac"))); });
    m_pPhase->setEnabled(false);
    WaveChanged();
}

void CSurgeTab::WaveChanged()
{
    const SurgeWaveRow& wave = WaveRow(static_cast<SurgeWave>(m_pWave->currentData().toInt()));
    m_pLevelUnit->setText(QString::fromLatin1(wave.unit));
    // An ideal current has no source impedance to add to.
    m_pImpedance->setEnabled(wave.source != SurgeSource::Current);
    // A level of the generator's own kind: I2 for a current, the row's level for the others.
    if (wave.source == SurgeSource::Current && m_part)
        m_pLevel->setText(QString::number(SurgePeak(*m_part), 'g', 6));
    else
        m_pLevel->setText(QString::number(wave.defaultLevel, 'g', 6));
}

std::optional<SurgeSetup> CSurgeTab::SetupShown(QString* why) const
{
    SurgeSetup setup;
    setup.wave = static_cast<SurgeWave>(m_pWave->currentData().toInt());
    bool ok = false;
    setup.level = m_pLevel->text().trimmed().toDouble(&ok);
    // A level a standard names ("ul1449") stands for its figure.
    if (const auto named = NamedLevelOf(WaveRow(setup.wave), m_pLevel->text().trimmed().toStdString()); !ok && named) {
        setup.level = *named;
        ok = true;
    }
    if (!ok) {
        if (why)
            *why = QStringLiteral("the level \"%1\" is not a number").arg(m_pLevel->text().trimmed());
        return std::nullopt;
    }
    const std::optional<SurgeLine> line = ParseSurgeLine(m_pLine->currentData().toString().toStdString());
    if (line)
        setup.line = *line;
    setup.phase = m_pPhase->value();
    setup.sourceImpedance = m_pImpedance->isEnabled() ? m_pImpedance->currentData().toDouble() : 0.0;
    setup.tolerance = m_pTolerance->currentData().toDouble();
    if (const std::string problem = CheckSurgeSetup(setup); !problem.empty()) {
        if (why)
            *why = QString::fromStdString(problem);
        return std::nullopt;
    }
    if (const QString path = m_pCircuit->text().trimmed(); !path.isEmpty() && m_part) {
        auto circuit = std::make_shared<SurgeCircuit>();
        std::string problem = ReadSurgeCircuit(QFile::encodeName(path).toStdString(), *circuit);
        if (problem.empty()) {
            std::vector<std::string> probes;
            for (const QString& node : m_pProbes->text().split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts))
                probes.push_back(node.toStdString());
            const std::vector<CMovObj> library = libraryParts ? libraryParts() : std::vector<CMovObj>{};
            problem = BindSurgeCircuit(*circuit, *m_part, library, probes);
        }
        if (!problem.empty()) {
            if (why)
                *why = QString::fromLocal8Bit(problem.c_str());
            return std::nullopt;
        }
        setup.circuit = std::move(circuit);
    }
    return setup;
}

void CSurgeTab::EditCircuit()
{
    const QString circuit = m_pCircuit->text(), probes = m_pProbes->text();
    if (m_pCircuitDialog->exec() != QDialog::Accepted) {
        m_pCircuit->setText(circuit);
        m_pProbes->setText(probes);
    }
    // Down while a file is set, whichever way the dialog closed.
    m_pCircuitButton->setChecked(!m_pCircuit->text().trimmed().isEmpty());
}

void CSurgeTab::BrowseCircuit()
{
    const QString current = m_pCircuit->text().trimmed();
    const QString path = QFileDialog::getOpenFileName(
        m_pCircuitDialog, QStringLiteral("Circuit File"), current.isEmpty() ? QString() : QFileInfo(current).absolutePath(),
        QStringLiteral("SPICE circuits (*.cir *.sp *.spi *.net *.txt);;All files (*)"));
    if (!path.isEmpty())
        m_pCircuit->setText(QDir::toNativeSeparators(path));
}

void CSurgeTab::ShowCircuitResult()
{
    if (!m_result || m_result->elements.empty()) {
        m_pCircuitResult->hide();
        return;
    }
    QStringList probes, elements;
    for (const SurgeCorner::Probe& p : m_result->probes)
        probes << QStringLiteral("%1 <b>%2</b>").arg(QString::fromStdString(p.node).toHtmlEscaped(),
                                                    FormatSi(p.peak, QStringLiteral("V"), 4));
    for (const SurgeCorner::Element& e : m_result->elements)
        elements << QStringLiteral("%1 %2").arg(QString::fromLatin1(e.name.c_str()).toHtmlEscaped(),
                                                FormatSi(e.energy, QStringLiteral("J")));
    QString html;
    if (!probes.isEmpty())
        html += QStringLiteral("Let-through: %1. ").arg(probes.join(QStringLiteral(", ")));
    html += QStringLiteral("Energy: %1; balance %2 % off.")
                .arg(elements.join(QStringLiteral(", ")))
                .arg(m_result->balance.Error() * 100, 0, 'f', 2);
    m_pCircuitResult->setText(html);
    m_pCircuitResult->show();
}

QString CSurgeTab::ChoicesText() const
{
    // As the fields read, in the fields' own words.
    QString text = m_pWave->currentText() + QLatin1Char(' ') + m_pLevel->text().trimmed() + QLatin1Char(' ') + m_pLevelUnit->text();
    if (m_pLine->currentData().toString() != u"none") {
        text += QStringLiteral(" on ") + m_pLine->currentText();
        if (m_pPhase->isEnabled())
            text += QStringLiteral(" at ") + m_pPhase->text();
    }
    if (m_pImpedance->isEnabled() && m_pImpedance->currentData().toDouble() > 0)
        text += QStringLiteral(", Zs ") + m_pImpedance->currentText();
    text += QStringLiteral(", ") + m_pTolerance->currentText();
    if (m_pCount->isVisibleTo(m_pBenchBox))
        text += QStringLiteral(", %1 at %2").arg(m_pCount->value() == 1 ? QStringLiteral("1 pulse") : QStringLiteral("%1 pulses").arg(m_pCount->value()),
                                                 m_pAmbient->text());
    const QString from = m_pFrom->text().trimmed(), to = m_pTo->text().trimmed();
    if (!from.isEmpty() || !to.isEmpty())
        text += QStringLiteral(", window %1 to %2 \u00b5s").arg(from.isEmpty() ? QStringLiteral("start") : from,
                                                                to.isEmpty() ? QStringLiteral("end") : to);
    if (const QString circuit = m_pCircuit->text().trimmed(); !circuit.isEmpty())
        text += QStringLiteral(", circuit ") + QFileInfo(circuit).fileName();
    return text;
}

std::vector<std::pair<QString, QString>> CSurgeTab::Choices() const
{
    std::vector<std::pair<QString, QString>> choices;
    const SurgeWaveRow& wave = WaveRow(static_cast<SurgeWave>(m_pWave->currentData().toInt()));
    choices.emplace_back(QStringLiteral("Wave"), QString::fromLatin1(wave.name));
    // A current's level follows the part.
    if (wave.source != SurgeSource::Current)
        choices.emplace_back(QStringLiteral("Level"), m_pLevel->text().trimmed());
    choices.emplace_back(QStringLiteral("Line"), m_pLine->currentData().toString());
    choices.emplace_back(QStringLiteral("Phase"), QString::number(m_pPhase->value()));
    choices.emplace_back(QStringLiteral("Zs"), QString::number(m_pImpedance->currentData().toDouble()));
    choices.emplace_back(QStringLiteral("Tolerance"), QString::number(m_pTolerance->currentData().toDouble()));
    choices.emplace_back(QStringLiteral("From"), m_pFrom->text().trimmed());
    choices.emplace_back(QStringLiteral("To"), m_pTo->text().trimmed());
    choices.emplace_back(QStringLiteral("Circuit"), m_pCircuit->text().trimmed());
    choices.emplace_back(QStringLiteral("Probes"), m_pProbes->text().trimmed());
    choices.emplace_back(QStringLiteral("SurgeFolded"), m_pChoices->IsFoldedByHand() ? QStringLiteral("1") : QStringLiteral("0"));
    return choices;
}

void CSurgeTab::SetChoices(const std::vector<std::pair<QString, QString>>& choices)
{
    const auto pick = [](QComboBox* combo, const QVariant& value) {
        if (const int index = combo->findData(value); index >= 0)
            combo->setCurrentIndex(index);
    };
    for (const auto& [key, value] : choices) {
        if (key == u"Wave") {
            for (int i = 0; i < m_pWave->count(); ++i)
                if (m_pWave->itemText(i) == value)
                    m_pWave->setCurrentIndex(i);
        } else if (key == u"Line") {
            pick(m_pLine, value);
        } else if (key == u"Zs" || key == u"Tolerance") {
            bool ok = false;
            if (const double number = value.toDouble(&ok); ok)
                pick(key == u"Zs" ? m_pImpedance : m_pTolerance, number);
        } else if (key == u"From" || key == u"To") {
            (key == u"From" ? m_pFrom : m_pTo)->setText(value);
        } else if (key == u"Circuit" || key == u"Probes") {
            (key == u"Circuit" ? m_pCircuit : m_pProbes)->setText(value);
        } else if (key == u"Phase") {
            bool ok = false;
            if (const double number = value.toDouble(&ok); ok)
                m_pPhase->setValue(number);
        } else if (key == u"SurgeFolded" && value == u"1") {
            m_pChoices->SetFolded(true);
        }
    }
    // After the wave, which sets a level of its own kind.
    for (const auto& [key, value] : choices)
        if (key == u"Level" && WaveRow(static_cast<SurgeWave>(m_pWave->currentData().toInt())).source != SurgeSource::Current)
            m_pLevel->setText(value);
}

QString CSurgeTab::ExportTo(const QString& path)
{
    if (!m_result || !m_bench)
        return QStringLiteral("There is no surge to export yet: press Surge first.");
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString why;
    if (suffix == u"png")
        why = SaveChartPng(*m_pView, path);
    else if (suffix == u"svg")
        why = SaveChartSvg(*m_pView, path, m_pChart->title());
    else if (suffix == u"csv")
    {
        // The rows of the window shown; the other corners are read at the first one's times.
        ::SurgeResult shown = *m_bench;
        if (!shown.corners.empty())
            shown.corners.front().samples = Windowed(std::move(shown.corners.front().samples), TimeWindow());
        why = SaveTextFile(path, WithPinned(::SurgeCsv(shown)));
    }
    else
        return QStringLiteral("Cannot export to %1: the name must end in .png, .svg or .csv.").arg(QDir::toNativeSeparators(path));
    if (!why.isEmpty())
        return FileErrorMessage(QStringLiteral("Cannot export to"), path, why);
    return {};
}

namespace {
struct SurgeState {
    std::optional<SurgeCorner> result;
    std::optional<SurgeResult> bench;
    SurgeSetup setup;
    std::vector<CSurgeTab::PinnedRun> pinned;
};
}  // namespace

std::any CSurgeTab::KeepState() const { return SurgeState{m_result, m_bench, m_benchSetup, m_pinned}; }

void CSurgeTab::RestoreState(const std::any& kept)
{
    const SurgeState* state = std::any_cast<SurgeState>(&kept);
    m_result = state ? state->result : std::nullopt;
    m_bench = state ? state->bench : std::nullopt;
    m_benchSetup = state ? state->setup : SurgeSetup{};
    m_pinned = state ? state->pinned : std::vector<PinnedRun>{};
    m_pView->HideCrosshair();
    ShowCircuitResult();
    m_pChoices->Refit(m_result.has_value());
}

std::optional<std::pair<double, double>> CSurgeTab::TimeWindow(QString* why) const
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    std::pair<double, double> window{-kInfinity, kInfinity};
    const auto read = [&](const QLineEdit* field, const char* which, double& to) {
        const QString text = field->text().trimmed();
        if (text.isEmpty())
            return true;
        bool ok = false;
        const double us = text.toDouble(&ok);
        if (!ok || !std::isfinite(us)) {
            if (why)
                *why = QStringLiteral("the window's %1 \"%2\" is not a number of \u00b5s").arg(QLatin1String(which), text);
            return false;
        }
        to = us * 1e-6;
        return true;
    };
    if (!read(m_pFrom, "start", window.first) || !read(m_pTo, "end", window.second))
        return std::nullopt;
    if (!(window.second > window.first)) {
        if (why)
            *why = QStringLiteral("the window ends before it starts: give an end later than the start");
        return std::nullopt;
    }
    return window;
}

bool CSurgeTab::WindowHolds(const std::vector<SurgeSample>& samples, const TimeSpan& window)
{
    return std::any_of(samples.begin(), samples.end(), [&](const SurgeSample& s) { return Inside(s, window); });
}

std::vector<SurgeSample> CSurgeTab::Windowed(const std::vector<SurgeSample>& samples, const std::optional<TimeSpan>& window)
{
    if (!window || !WindowHolds(samples, *window))
        return samples;
    std::vector<SurgeSample> inside;
    inside.reserve(static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [&](const SurgeSample& s) { return Inside(s, *window); })));
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(inside),
                 [&](const SurgeSample& s) { return Inside(s, *window); });
    return inside;
}

std::vector<SurgeSample> CSurgeTab::Windowed(std::vector<SurgeSample>&& samples, const std::optional<TimeSpan>& window)
{
    if (window && WindowHolds(samples, *window)) {
        std::erase_if(samples, [&](const SurgeSample& s) { return !Inside(s, *window); });
    }
    return std::move(samples);
}

void CSurgeTab::WindowChanged()
{
    QString why;
    const auto window = TimeWindow(&why);
    if (!window)
        emit message(QStringLiteral("Surge window: ") + why + QStringLiteral("; the plot shows the whole run."), true);
    if (!m_result || !m_bench) {
        Show();  // the pinned runs, if any
        return;
    }
    if (window && !WindowHolds(m_result->samples, *window) && !m_result->samples.empty())
        emit message(QStringLiteral("Surge window: the run has no sample from %1 to %2 (it runs to %3); the plot shows the whole run.")
                         .arg(FormatSi(window->first, QStringLiteral("s")), FormatSi(window->second, QStringLiteral("s")),
                              FormatSi(m_result->samples.back().time, QStringLiteral("s"))),
                     true);
    Show();
}

bool CSurgeTab::Pin()
{
    if (!m_part || !m_result || !m_bench) {
        emit message(QStringLiteral("There is no surge to pin yet: press Surge first."), true);
        return false;
    }
    if (m_pinned.size() >= static_cast<std::size_t>(kMaxPinned)) {
        emit message(QStringLiteral("At most %1 surges can be pinned: clear them first.").arg(kMaxPinned), true);
        return false;
    }
    const SurgeSetup& s = m_benchSetup;
    QString name = QStringLiteral("%1 %2 %3").arg(PartName(*m_part), QString::fromLatin1(WaveRow(s.wave).name),
                                                  FormatSi(s.level, QString::fromLatin1(WaveRow(s.wave).unit)));
    if (m_bench->corners.size() > 1)
        name += QStringLiteral(" x %1").arg(m_result->scale, 0, 'g', 3);
    m_pinned.push_back({name, m_result->samples});
    Show();
    emit message(QStringLiteral("Pinned %1: the next surges are drawn over it.").arg(name), false);
    return true;
}

void CSurgeTab::ClearPinned()
{
    m_pinned.clear();
    Show();
}

namespace {

// A waveform's value at time t, linear between its samples; NaN outside it.
double ValueAt(const std::vector<SurgeSample>& samples, double t, double SurgeSample::*field)
{
    const auto after = std::lower_bound(samples.begin(), samples.end(), t,
                                        [](const SurgeSample& s, double time) { return s.time < time; });
    if (after == samples.end() || (after == samples.begin() && after->time > t))
        return std::numeric_limits<double>::quiet_NaN();
    if (after->time == t || after == samples.begin())
        return (*after).*field;
    const SurgeSample& a = *(after - 1);
    const SurgeSample& b = *after;
    return a.*field + (b.*field - a.*field) * (t - a.time) / (b.time - a.time);
}

}  // namespace

std::string CSurgeTab::WithPinned(const std::string& csv) const
{
    if (m_pinned.empty())
        return csv;
    // Two columns more a pinned run, read at the rows' times; empty outside its run.
    std::string out;
    std::istringstream lines(csv);
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        out += line;
        if (header) {
            for (const PinnedRun& pinned : m_pinned) {
                const std::string name = pinned.name.toStdString();
                out += ',' + CsvField("voltage_V_pinned:" + name) + ',' + CsvField("current_A_pinned:" + name);
            }
            header = false;
        } else {
            const double t = std::strtod(line.c_str(), nullptr);
            for (const PinnedRun& pinned : m_pinned) {
                const double v = ValueAt(pinned.samples, t, &SurgeSample::voltage);
                const double i = ValueAt(pinned.samples, t, &SurgeSample::current);
                out += std::isfinite(v) ? fmt::format(",{},{}", v, i) : std::string(",,");
            }
        }
        out += '\n';
    }
    return out;
}
