// Renders the main windows and dialogs of mov to PNG files, so anyone can look at them.
#include "AboutDlg.h"
#include "CurveChart.h"
#include "CurveDock.h"
#include "ModelCurve.h"
#include "DarkTheme.h"
#include "DisclaimerDlg.h"
#include "DisclaimerText.h"
#include "DocManager.h"
#include "FindPartDlg.h"
#include "FitDlg.h"
#include "Messages.h"
#include "HelpWindow.h"
#include "MainFrame.h"
#include "MovApp.h"
#include "MovDataDlg.h"
#include "MovDoc.h"
#include "MovView.h"
#include "MovStyle.h"
#include "Printing.h"
#include "PrintSetupDlg.h"
#include "Ratings.h"
#include "RatingsDlg.h"
#include "SpreadTab.h"
#include "SurgeTab.h"
#include "Resources.h"
#include "SyntheticCurves.h"

#include <QApplication>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTest>
#include <QComboBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {
// Shows the widget, lets the event loop run 50 ms so that layout and painting settle, then saves
// what grab() renders, which has no title bar or frame. The widget stays shown, so callers hide a
// dialog once its picture is taken. The folder must already exist, as saving does not create it.
bool Save(QWidget& w, const QString& dir, const QString& name)
{
    w.show();
    QTest::qWait(50);
    const QString path = dir + QLatin1Char('/') + name;
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Windows that are on screen together, composed at their places as a user sees them.
bool SaveTogether(const QList<QWidget*>& windows, const QString& dir, const QString& name)
{
    // The union of the frame rectangles in screen coordinates sets the picture's size. It starts
    // from a null QRect, which adds nothing to the union.
    QTest::qWait(100);
    QRect area;
    for (QWidget* w : windows)
        area |= w->frameGeometry();
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x6e, 0xa5));
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        // List order is stacking order: a later window covers an earlier one. Grabs have no frame,
        // so they go at the client corner: with the area starting at (100, 50) and a client corner
        // at (104, 80), the grab lands at (4, 30) and the title bar strip keeps the fill colour.
        for (QWidget* w : windows)
            painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    }
    const QString path = dir + QLatin1Char('/') + name;
    const bool ok = image.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

bool RunAndWait(CCurveDock& dock, QPushButton* button)
{
    // wait() counts only signals that arrive while it runs, so the run must finish through the
    // event loop after click() has returned. Gives false if nothing comes within 90 seconds.
    QSignalSpy finished(&dock, &CCurveDock::runFinished);
    button->click();
    return finished.wait(90000);
}
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    // Run in a dark desktop theme: fail unless the program is dark and its list a white sheet.
    const bool expectDark = args.removeAll(QStringLiteral("--expect-dark")) > 0;
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s [--dark] [--expect-dark] OUTPUT-FOLDER LIBRARY\n", qPrintable(args.value(0)));
        return 2;
    }
    if (dark)
        UseDarkTheme();
    InstallMovStyle();
    const QString out = args[1];
    QDir().mkpath(out);
    bool ok = true;

    CMovApp theApp;
    theApp.InitInstance({args[2]});
    theApp.m_bShowAboutAtStart = false;
    CMainFrame& frame = *theApp.MainFrame();
    // The sizes the program chooses itself.
    ok &= Save(frame, out, QStringLiteral("main-window.png"));
    if (expectDark) {
        const QImage shot = frame.grab().toImage();
        const int window = qGray(shot.pixel(shot.width() - 4, shot.height() / 2 + 8));
        CMovView* view = frame.ActiveView();
        const QImage list = view ? view->viewport()->grab().toImage() : QImage();
        const bool sheet = !list.isNull() && list.pixelColor(list.width() - 2, list.height() - 2) == QColor(Qt::white);
        int darkest = 255;
        for (int y = 0; y < list.height(); ++y)
            for (int x = 0; x < list.width(); ++x)
                darkest = std::min(darkest, qGray(list.pixel(x, y)));
        const bool darkTheme = frame.palette().color(QPalette::Window).lightness() < 100;
        std::printf("theme: window %s (palette lightness %d, pixel %d), list %s, darkest name %d\n",
                    darkTheme ? "dark" : "light", frame.palette().color(QPalette::Window).lightness(), window,
                    sheet ? "white" : "not white", darkest);
        ok &= darkTheme && sheet && darkest < 60;
    }

    CAboutDlg about(&frame);
    ok &= Save(about, out, QStringLiteral("about.png"));
    about.hide();

    CDisclaimerDlg disclaimer(&frame);
    disclaimer.m_strText = QString::fromLatin1(kDisclaimerText);
    ok &= Save(disclaimer, out, QStringLiteral("disclaimer.png"));
    disclaimer.hide();

    if (CMovView* view = frame.ActiveView()) {
        QPrinter& printer = AppPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        QPrintPreviewDialog preview(&printer, &frame);
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, view,
                         [view](QPrinter* p) { view->PrintList(*p); });
        preview.resize(700, 800);
        ok &= Save(preview, out, QStringLiteral("print-preview.png"));
        preview.hide();

        CMovDoc* doc = view->GetDocument();
        if (CMovObj* part = doc->GetCurrentPart()) {
            CMovObj copy(*part);
            CMovDataDlg data(copy, &frame);
            ok &= Save(data, out, QStringLiteral("mov-data.png"));
            data.hide();
        }
    }
    // The V/I curve dock: beside the dialog editing the part, then after each check. A
    // screen without room for it (as at twice the scale) starts without the dock.
    if (!frame.CurveDockShown()) {
        // A screen too small starts without it; the user turns it on from the View menu.
        std::printf("the screen has no room for the dock at start: turned on by View > V/I Curve\n");
        frame.Action(ID_VIEW_CURVE)->trigger();
    }
    if (CMovDoc* doc = frame.ActiveDocument(); doc && doc->GetCurrentPart()) {
        CCurveDock& dock = *frame.CurveDock();
        CMovObj copy(*doc->GetCurrentPart());
        {
            CMovDataDlg data(copy, &frame);
            data.show();
            QTest::qWait(50);
            // A new high-point voltage, redrawn as the field is left.
            data.activateWindow();
            if (!QTest::qWaitForWindowActive(&data))
                std::fprintf(stderr, "the dialog did not become active\n");
            data.Field(1003)->setFocus();
            data.Field(1003)->setText(QStringLiteral("3.40E+002"));
            data.Field(1005)->setFocus();
            ok &= SaveTogether({&frame, &data}, out, QStringLiteral("curve-dock-with-dialog.png"));
            data.reject();
        }
        QTest::qWait(50);
        ok &= RunAndWait(dock, dock.SimulateButton());
        ok &= Save(frame, out, QStringLiteral("curve-dock-simulated.png"));
        ok &= RunAndWait(dock, dock.SurgeButton());
        ok &= Save(frame, out, QStringLiteral("curve-dock-surge.png"));

        // The crosshair on both plots.
        const auto middleOf = [](CPlotView& view, QChart& chart) {
            return view.mapFromScene(chart.plotArea()).boundingRect().center();
        };
        dock.SurgeView()->ShowCrosshairAt(middleOf(*dock.SurgeView(), *dock.SurgeChart()) - QPointF(60, 0));
        ok &= Save(frame, out, QStringLiteral("curve-crosshair-surge.png"));
        dock.Tabs()->setCurrentWidget(dock.CurveTab());
        QTest::qWait(50);
        dock.CurveView()->ShowCrosshairAt(middleOf(*dock.CurveView(), *dock.CurveChart()) + QPointF(40, 0));
        ok &= Save(frame, out, QStringLiteral("curve-crosshair.png"));
        // Zoomed in about the upturn.
        const QRectF area = dock.CurveView()->mapFromScene(dock.CurveChart()->plotArea()).boundingRect();
        dock.CurveView()->ZoomAbout(QPointF(area.left() + area.width() * 0.8, area.center().y()), 3);
        ok &= Save(frame, out, QStringLiteral("curve-zoomed.png"));
        dock.CurveView()->ResetZoom();
        // Two cursors on the curve, B - A in the table.
        dock.CurveView()->HideCrosshair();
        dock.CurveView()->SetCursorAt(0, QPointF(area.left() + area.width() * 0.35, area.center().y()));
        dock.CurveView()->SetCursorAt(1, QPointF(area.left() + area.width() * 0.75, area.center().y()));
        ok &= Save(frame, out, QStringLiteral("curve-cursors.png"));
        dock.CurveView()->ClearCursors();
        // The voltage axis on a log scale: its decades and steps labelled.
        dock.CurveTab()->SetLogVoltage(true);
        QTest::qWait(50);
        ok &= Save(frame, out, QStringLiteral("curve-log-voltage.png"));
        dock.CurveTab()->SetLogVoltage(false);

        // The part sheet, as PDF (the script renders it with pdftoppm).
        const QString sheet = out + QStringLiteral("/part-sheet.pdf");
        const QString why = frame.ExportPartSheet(sheet);
        std::printf("%s %s%s\n", why.isEmpty() ? "wrote" : "FAILED", qPrintable(sheet), qPrintable(why));
        ok &= why.isEmpty();

        // Three pinned curves with the library's parts, the fourth drawn over them, and
        // measured points (invented, 3 % above the model) of the shown one.
        const auto& parts = doc->GetPartList();
        dock.Tabs()->setCurrentWidget(dock.CurveTab());
        for (std::size_t k = 0; k < parts.size() && k < 3; ++k) {
            dock.ShowPart(*parts[k], parts[k].get());
            dock.PinCurve();
        }
        CMovObj shown(*parts.back());
        shown.m_strName = "MOV300-TEST";
        shown.m_dV1 = 300;
        shown.m_dV2 = 430;
        dock.ShowPart(shown, &shown);
        {
            const ModelCurve curve(AsWritten(shown));
            QTemporaryDir scratch;
            const QString csv = scratch.filePath(QStringLiteral("measured.csv"));
            QFile file(csv);
            file.open(QIODevice::WriteOnly);
            file.write("current_A,voltage_V\n");
            for (const double i : {1e-4, 1e-3, 1e-2, 0.1, 1.0, 10.0, 50.0})
                file.write(QByteArray::number(i) + ',' + QByteArray::number(curve.VoltageAt(i) * (1.0 + 0.03 * std::sin(i * 7)), 'g', 6) + '\n');
            file.close();
            dock.LoadMeasured(csv);
        }
        ok &= Save(frame, out, QStringLiteral("curve-pinned-measured.png"));
        dock.ClearPinned();
        dock.ClearMeasured();

        // A part clamping at 4 kV after an 8/20 surge, and a 2 kV combination wave on
        // 230 V AC at three tolerance corners.
        CMovObj high;
        high.m_strName = "MOV4K-TEST";
        high.m_dV1 = 2500;
        high.m_dV2 = 4100;
        dock.ShowPart(high, &high);
        ok &= RunAndWait(dock, dock.SurgeButton());
        ok &= Save(frame, out, QStringLiteral("curve-surge-4kV.png"));
        dock.ShowPart(*parts.back(), parts.back().get());
        dock.Tabs()->setCurrentWidget(dock.SurgeTab());
        dock.WaveChoice()->setCurrentIndex(dock.WaveChoice()->findData(static_cast<int>(SurgeWave::CombinationWave)));
        dock.LevelField()->setText(QStringLiteral("2000"));
        dock.LineChoice()->setCurrentIndex(dock.LineChoice()->findData(QStringLiteral("230ac")));
        dock.ToleranceChoice()->setCurrentIndex(dock.ToleranceChoice()->findData(10.0));
        ok &= RunAndWait(dock, dock.SurgeButton());
        ok &= Save(frame, out, QStringLiteral("curve-surge-cwg-2kV-230V-corners.png"));
        // Cursors on the surge, each corner's figures in the table.
        {
            // The first 60 us, A near the peak, B at 20 us.
            CPlotView& view = *dock.SurgeView();
            CSurgeChart& chart = *dock.SurgeChart();
            QLineSeries* v = chart.VoltageSeries();
            const auto at = [&](double us) { return view.mapFromScene(chart.mapToPosition(QPointF(us, 0), v)); };
            chart.zoomIn(QRectF(chart.mapToPosition(QPointF(-4, 0), v).x(), chart.plotArea().top(),
                                chart.mapToPosition(QPointF(60, 0), v).x() - chart.mapToPosition(QPointF(-4, 0), v).x(),
                                chart.plotArea().height()));
            QTest::qWait(50);
            view.SetCursorAt(0, at(1.5));
            view.SetCursorAt(1, at(20));
            ok &= Save(frame, out, QStringLiteral("curve-surge-cursors.png"));
            // The crosshair's box: each corner at that time.
            view.ShowCrosshairAt(at(40));
            ok &= Save(frame, out, QStringLiteral("curve-surge-crosshair-corners.png"));
            view.ClearCursors();
            view.HideCrosshair();
        }
        // Its first 100 us in the time window.
        dock.SurgeTab()->WindowFromField()->setText(QStringLiteral("-5"));
        dock.SurgeTab()->WindowToField()->setText(QStringLiteral("100"));
        emit dock.SurgeTab()->WindowToField()->editingFinished();
        ok &= Save(frame, out, QStringLiteral("curve-surge-window.png"));
        dock.SurgeTab()->WindowFromField()->clear();
        dock.SurgeTab()->WindowToField()->clear();
        emit dock.SurgeTab()->WindowToField()->editingFinished();
        // The same surge's Monte Carlo: 200 samples drawn normally within the corners, the
        // clamp limit a little above the nominal part's clamp.
        if (dock.BenchResult() && dock.BenchResult()->corners.size() == 3) {
            CSpreadTab& spread = *dock.SpreadTab();
            spread.SamplesField()->setValue(200);
            spread.DistributionChoice()->setCurrentIndex(spread.DistributionChoice()->findText(QStringLiteral("gauss")));
            spread.ClampLimitField()->setText(QString::number(std::ceil(dock.BenchResult()->corners[1].peakVoltage / 10) * 10));
            ok &= RunAndWait(dock, dock.SurgeButton());
            ok &= Save(frame, out, QStringLiteral("curve-monte-carlo.png"));
            spread.SamplesField()->setValue(0);
            dock.Tabs()->setCurrentWidget(dock.SurgeTab());
        }

        // A part with its ratings (invented): its Ratings dialog, then the Surge tab's
        // verdict passing on a 2 kV combination wave and failing 100 surges of 3 kA 8/20.
        CMovObj rated;
        rated.m_strName = "ZX275-TEST";
        rated.m_dV1 = 430;
        rated.m_dI2 = 50;
        rated.m_dV2 = 710;
        rated.m_dInom = 3000;
        rated.m_dVrms = 275;
        rated.m_dVdc = 350;
        rated.m_dImax = 4500;
        rated.m_dWmax = 110;
        rated.m_dWmaxPulse = ratings::kPulse2ms;
        rated.m_dPavg = 0.6;
        rated.m_dTmax = 125;
        rated.m_dWidthExp = 0.85;
        rated.m_dCountExp = 0.3;
        {
            CRatingsDlg dialog(rated, &frame);
            ok &= Save(dialog, out, QStringLiteral("ratings-dialog.png"));
            dialog.hide();
        }
        dock.ShowPart(rated, &rated);
        dock.Tabs()->setCurrentWidget(dock.SurgeTab());
        dock.WaveChoice()->setCurrentIndex(dock.WaveChoice()->findData(static_cast<int>(SurgeWave::CombinationWave)));
        dock.LevelField()->setText(QStringLiteral("2000"));
        dock.LineChoice()->setCurrentIndex(dock.LineChoice()->findData(QStringLiteral("230ac")));
        dock.ToleranceChoice()->setCurrentIndex(0);
        ok &= RunAndWait(dock, dock.SurgeButton());
        ok &= Save(frame, out, QStringLiteral("surge-verdict-pass.png"));
        dock.WaveChoice()->setCurrentIndex(dock.WaveChoice()->findData(static_cast<int>(SurgeWave::Current8_20)));
        dock.LevelField()->setText(QStringLiteral("3000"));
        dock.LineChoice()->setCurrentIndex(dock.LineChoice()->findData(QStringLiteral("none")));
        dock.SurgeTab()->CountField()->setValue(100);
        ok &= RunAndWait(dock, dock.SurgeButton());
        ok &= Save(frame, out, QStringLiteral("surge-verdict-fail.png"));
        dock.SurgeTab()->CountField()->setValue(1);

        // An own circuit (invented parts): the varistor, 10 uH and a TVS diode at the
        // protected input; the let-through at prot under the plot and drawn.
        {
            CMovObj chained;
            chained.m_strName = "DEMO-CHAIN";
            chained.m_dV1 = 430;
            chained.m_dI2 = 50;
            chained.m_dV2 = 710;
            chained.m_dInom = 3000;
            QFile fragment(QDir(out).filePath(QStringLiteral("chain.cir")));
            fragment.open(QIODevice::WriteOnly);
            fragment.write("* the varistor, 10 uH and a TVS diode at the protected input\n"
                           "X1 in 0 DEMO-CHAIN\nL1 in prot 10u\nD1 0 prot TVS33\n"
                           ".model TVS33 D(BV=33 IBV=1m RS=0.01 CJO=1n)\nRLOAD prot 0 1k\n");
            fragment.close();
            dock.ShowPart(chained, &chained);
            dock.Tabs()->setCurrentWidget(dock.SurgeTab());
            dock.WaveChoice()->setCurrentIndex(dock.WaveChoice()->findData(static_cast<int>(SurgeWave::CombinationWave)));
            dock.LevelField()->setText(QStringLiteral("4000"));
            dock.LineChoice()->setCurrentIndex(dock.LineChoice()->findData(QStringLiteral("none")));
            dock.SurgeTab()->CircuitField()->setText(fragment.fileName());
            dock.SurgeTab()->ProbesField()->setText(QStringLiteral("prot"));
            dock.SurgeTab()->WindowToField()->setText(QStringLiteral("60"));
            emit dock.SurgeTab()->WindowToField()->editingFinished();
            ok &= RunAndWait(dock, dock.SurgeButton());
            ok &= Save(frame, out, QStringLiteral("surge-own-circuit.png"));
            // Its dialog: the file with Browse... and the probes.
            QDialog& circuitDialog = *dock.SurgeTab()->CircuitDialog();
            circuitDialog.show();
            ok &= Save(circuitDialog, out, QStringLiteral("surge-circuit-dialog.png"));
            circuitDialog.hide();
            dock.SurgeTab()->CircuitField()->clear();
            dock.SurgeTab()->ProbesField()->clear();
            dock.SurgeTab()->WindowToField()->clear();
            emit dock.SurgeTab()->WindowToField()->editingFinished();
        }

        // Part > Fit to Measured Points: a part typed from its data sheet's two points with the
        // default upturn, the data sheet's curve (of the tests' own law) loaded as measured
        // points; the fit's dialog; the window after Accept.
        {
            dock.Tabs()->setCurrentWidget(dock.CurveTab());
            const SyntheticCurve& law = SyntheticCurves()[3];
            auto typed = std::make_unique<CMovObj>(law.Part());
            typed->m_strName = "MOV430-FIT";
            typed->BuildSrcEntry();
            doc->AppendPart(std::move(typed));
            doc->OnPartLast();
            QTemporaryDir scratch;
            const QString csv = scratch.filePath(QStringLiteral("mov430-datasheet.csv"));
            QFile file(csv);
            file.open(QIODevice::WriteOnly);
            file.write("current_A,voltage_V\n");
            for (const CurvePoint& p : law.Points())
                file.write(QByteArray::number(p.current, 'g', 4) + ',' + QByteArray::number(p.voltage, 'g', 4) + '\n');
            file.close();
            const QString loaded = dock.LoadMeasured(csv);
            ok &= loaded.isEmpty();
            ok &= Save(frame, out, QStringLiteral("fit-before.png"));
            frame.runFitDialog = [&](CFitDlg& dialog) {
                ok &= Save(dialog, out, QStringLiteral("fit-dialog.png"));
                dialog.hide();
                return static_cast<int>(QDialog::Accepted);
            };
            frame.Action(ID_PART_FIT)->trigger();
            frame.runFitDialog = {};
            QTest::qWait(50);
            ok &= Save(frame, out, QStringLiteral("fit-after.png"));
            dock.ClearMeasured();
            // The fitted part stays out of the library on disk.
            SetSaveChangesHandler([](const QString&) { return SaveAnswer::No; });
        }
    }

    theApp.OnHelpContents();
    if (CHelpWindow* help = theApp.HelpWindow()) {
        help->resize(640, 560);
        ok &= Save(*help, out, QStringLiteral("help-contents.png"));
        help->hide();
    }

    CFindPartDlg find(&frame);
    ok &= Save(find, out, QStringLiteral("find-part.png"));
    find.hide();

    CPrintSetupDlg setup(AppPrinter(), &frame);
    ok &= Save(setup, out, QStringLiteral("print-setup.png"));
    setup.hide();

    frame.DocManager().CloseAllDocuments();
    return ok ? 0 : 1;
}
