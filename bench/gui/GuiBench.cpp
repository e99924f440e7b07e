// Opening a library in mov against the model alone, and a repaint of the list for a
// small and a huge library; the V/I curve dock's redraw for a new part and for a step of a
// pan.
#include "BenchData.h"
#include "CurveChart.h"
#include "CurveDock.h"
#include "Library.h"
#include "MovDoc.h"
#include "MovView.h"
#include "Ngspice.h"
#include "PlotView.h"

#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {
QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// One file per size, written once.
QString LibraryFile(std::size_t parts)
{
    static std::map<std::size_t, QString> files;
    auto& path = files[parts];
    if (path.isEmpty()) {
        path = Folder().filePath(QStringLiteral("lib-%1.LIB").arg(parts));
        const std::string bytes = MakeLibrary(parts);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    return path;
}

void BM_ModelOpen(benchmark::State& state)
{
    const std::string path = QFile::encodeName(LibraryFile(static_cast<std::size_t>(state.range(0)))).toStdString();
    for (auto _ : state) {
        std::string bytes, error;
        LoadFile(path, bytes, error);
        std::vector<std::unique_ptr<CMovObj>> parts;
        ReadLibrary(bytes, [&](std::unique_ptr<CMovObj> p) { parts.push_back(std::move(p)); });
        benchmark::DoNotOptimize(parts.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DocumentOpen(benchmark::State& state)
{
    const QString path = LibraryFile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        CMovDoc doc;
        doc.SetPathName(path);
        if (!doc.OnOpenDocument(path))
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(doc.GetCurrentPart());
        doc.OnCloseDocument();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One full repaint of a window that shows fewer than ten lines, so the same lines are
// on screen whatever the size of the library; range(1) is the scroll position.
void BM_Repaint(benchmark::State& state)
{
    const QString path = LibraryFile(static_cast<std::size_t>(state.range(0)));
    CMovDoc doc;
    doc.SetPathName(path);
    doc.OnOpenDocument(path);
    CMovView view(doc);
    view.resize(600, 150);
    view.OnInitialUpdate();
    view.ScrollToPosition(QPoint(0, static_cast<int>(state.range(1))));
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.viewport()->render(&image);
        benchmark::ClobberMemory();
    }
}

// The model curve of the plot: 200 points of the default part.
void BM_CurvePoints(benchmark::State& state)
{
    const CMovObj part;
    for (auto _ : state) {
        const ModelCurve curve(part);
        benchmark::DoNotOptimize(MakeCurvePlotData(curve, 200).model.data());
    }
    state.SetItemsProcessed(state.iterations() * 200);
}

// What the dock does when the current part changes: the curve, the chart's series and
// readout, and one paint of the plot, alternating between two parts so that every
// iteration is a real change.
void BM_DockNewPart(benchmark::State& state)
{
    CMovObj parts[2];
    parts[1].m_dV2 = 340;
    CCurveDock dock;
    dock.resize(440, 560);
    dock.show();
    QApplication::processEvents();
    QImage image(dock.CurveView()->size(), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        const CMovObj& part = parts[i++ % 2];
        dock.ShowPart(part, &part);
        QPainter painter(&image);
        dock.CurveView()->render(&painter);
        painter.end();
        benchmark::ClobberMemory();
    }
}

// One step of a pan on the V/I plot, with the log current axis (and, for range(0) = 1,
// the log voltage axis) labelled anew for the range it shows, and one paint.
void BM_PlotPanStep(benchmark::State& state)
{
    const CMovObj part;
    CCurveDock dock;
    dock.resize(440, 560);
    dock.show();
    dock.ShowPart(part, &part);
    dock.CurveTab()->SetLogVoltage(state.range(0) == 1);
    QApplication::processEvents();
    CPlotView& view = *dock.CurveView();
    view.ZoomAbout(view.mapFromScene(dock.CurveChart()->plotArea().center()), 3);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        // Back and forth, so the range stays on the plot.
        const double step = (i++ / 20) % 2 == 0 ? 7 : -7;
        dock.CurveChart()->scroll(step, step / 2);
        QPainter painter(&image);
        view.render(&painter);
        painter.end();
        benchmark::ClobberMemory();
    }
}

// A real 8/20 surge of each class of part, run once in ngspice; then what the window does
// when the result arrives: the empty surge plot replaced by the waveform, and one paint.
// range(0) is the part's clamping class in volts.
CMovObj SurgePart(long volts)
{
    CMovObj part;
    part.m_strName = "BENCH" + std::to_string(volts);
    switch (volts) {
    case 18: part.m_dV1 = 18; part.m_dI2 = 5; part.m_dV2 = 40; break;
    case 430: part.m_dV1 = 430; part.m_dV2 = 710; break;
    case 1000: part.m_dV1 = 1000; part.m_dV2 = 1650; break;
    default: part.m_dV1 = 2500; part.m_dV2 = 4100; break;
    }
    part.m_dInom = part.m_dI2;
    part.ComputeModel();
    return part;
}

void BM_SurgeDrawn(benchmark::State& state)
{
    const CMovObj part = SurgePart(static_cast<long>(state.range(0)));
    const SurgeCorner surge = SimulateSurge(part, part.m_dI2);
    if (!surge.run.ok()) {
        state.SkipWithError(surge.run.message.c_str());
        return;
    }
    auto* chart = new CSurgeChart;
    QChartView view(chart);
    view.resize(440, 360);
    view.show();
    QApplication::processEvents();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        chart->Clear(QStringLiteral("empty"));
        QApplication::processEvents();
        state.ResumeTiming();
        chart->SetSamples(surge.samples, QStringLiteral("surge"));
        QPainter painter(&image);
        view.render(&painter);
        painter.end();
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = static_cast<double>(surge.samples.size());
}
}

BENCHMARK(BM_SurgeDrawn)->Arg(18)->Arg(430)->Arg(1000)->Arg(4000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurvePoints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DockNewPart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotPanStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelOpen)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentOpen)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Args({10, 0})->Args({100000, 0})->Args({100000, 8000})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
