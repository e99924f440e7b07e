#include "FitDlg.h"

#include "CurveChart.h"
#include "DockTab.h"
#include "NumberText.h"
#include "PlotView.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString Percent(double value)
{
    return std::isfinite(value) ? QString::asprintf("%+.2f %%", value) : QStringLiteral("beyond the limit");
}

QString Largest(const FitReport& report)
{
    return std::isfinite(report.largest) ? QString::asprintf("%.2f %%", report.largest)
                                         : QStringLiteral("none: beyond the limit");
}

QString End(const FitReport& report)
{
    return report.varistorEnd ? QStringLiteral("%1 at %2")
                                    .arg(FormatSi(*report.varistorEnd, QStringLiteral("A")),
                                         FormatSi(report.varistorEndVoltage, QStringLiteral("V"), 4))
                              : QStringLiteral("none below the limit");
}

// As the file holds it.
QString BulkShare(double bulk) { return QStringLiteral("%1 %").arg(WrittenReal(bulk), 0, 'g', 3); }

QTableWidgetItem* Cell(const QString& text, bool number = true)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QTableWidget* MakeTable(const QStringList& columns, int rows, QWidget* parent)
{
    auto* table = new QTableWidget(rows, static_cast<int>(columns.size()), parent);
    table->setHorizontalHeaderLabels(columns);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setWordWrap(false);
    table->setFocusPolicy(Qt::NoFocus);
    return table;
}

}  // namespace

CFitDlg::CFitDlg(const CMovObj& before, const CurveFit& fit, const std::vector<CurvePoint>& points,
                 const QString& source, QWidget* owner)
    : QDialog(owner), m_fit(fit)
{
    setWindowTitle(QStringLiteral("Fit to Measured Points"));
    setObjectName(QStringLiteral("fitDialog"));
    const FitReport was = CompareToPoints(before, points);
    const FitReport& now = fit.report;
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(QStringLiteral("%1 fitted to %2 measured point(s) of %3: the upturn current, the upturn "
                                            "exponent and the bulk share chosen for the least largest deviation, "
                                            "with the varistor end above the highest point. I1, V1, I2 and V2 stay.")
                                 .arg(PartName(before))
                                 .arg(points.size())
                                 .arg(source),
                             this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // The fitted curve over the old one, with the points, on a range that covers them.
    m_pChart = new CCurveChart;
    const ModelCurve oldCurve(before);
    if (UnusableReason(oldCurve).empty()) {
        m_pChart->SetData(MakeCurvePlotData(oldCurve, 200, points), PartName(before));
        m_pChart->Pin(QStringLiteral("Before the fit"));
    }
    m_pChart->SetData(MakeCurvePlotData(ModelCurve(fit.part), 200, points), PartName(fit.part) + QStringLiteral(" (fitted)"));
    m_pChart->SetMeasured(points);
    m_pView = MakePlotView(m_pChart, this);
    m_pView->readOff = [this](QPointF value) { return m_pChart->ReadAt(value.x(), value.y()); };
    m_pView->setMinimumHeight(280);
    // The dialog's table is the fit's: a click only reads the crosshair.
    m_pView->SetCursorsEnabled(false);
    layout->addWidget(m_pView, 3);

    const CMovObj& after = fit.part;
    m_pValues = MakeTable({QString(), QStringLiteral("Before"), QStringLiteral("Fitted")}, 5, this);
    m_pValues->setObjectName(QStringLiteral("fitValues"));
    const QString rows[][3] = {
        {QStringLiteral("Upturn current Inom"), FormatSi(WrittenReal(before.m_dInom), QStringLiteral("A")),
         FormatSi(after.m_dInom, QStringLiteral("A"))},
        {QStringLiteral("Upturn exponent"), QString::number(before.m_nUpturnExp), QString::number(after.m_nUpturnExp)},
        {QStringLiteral("Bulk share"), BulkShare(before.m_dBulk), BulkShare(after.m_dBulk)},
        {QStringLiteral("Largest deviation"), Largest(was), Largest(now)},
        {QStringLiteral("Varistor end"), End(was), End(now)},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            m_pValues->setItem(r, c, Cell(rows[r][c], c > 0));
    int height = m_pValues->horizontalHeader()->height() + 2 * m_pValues->frameWidth();
    for (int r = 0; r < m_pValues->rowCount(); ++r)
        height += m_pValues->rowHeight(r);
    m_pValues->setFixedHeight(height);
    layout->addWidget(m_pValues);

    m_pDeviations = MakeTable({QStringLiteral("Current"), QStringLiteral("Measured"), QStringLiteral("Fitted model"),
                               QStringLiteral("Deviation"), QStringLiteral("Before the fit")},
                              static_cast<int>(now.points.size()), this);
    m_pDeviations->setObjectName(QStringLiteral("fitDeviations"));
    for (std::size_t k = 0; k < now.points.size(); ++k) {
        const FitDeviation& p = now.points[k];
        const int r = static_cast<int>(k);
        m_pDeviations->setItem(r, 0, Cell(FormatSi(p.current, QStringLiteral("A"))));
        m_pDeviations->setItem(r, 1, Cell(FormatSi(p.voltage, QStringLiteral("V"), 4)));
        m_pDeviations->setItem(r, 2, Cell(FormatSi(p.model, QStringLiteral("V"), 4)));
        m_pDeviations->setItem(r, 3, Cell(Percent(p.deviation)));
        m_pDeviations->setItem(r, 4, Cell(k < was.points.size() ? Percent(was.points[k].deviation) : QString()));
    }
    m_pDeviations->resizeRowsToContents();
    m_pDeviations->setMinimumHeight(6 * m_pDeviations->verticalHeader()->defaultSectionSize());
    layout->addWidget(m_pDeviations, 2);

    auto* buttons = new QDialogButtonBox(this);
    m_pAccept = buttons->addButton(QStringLiteral("&Accept Fit"), QDialogButtonBox::AcceptRole);
    m_pCancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_pAccept->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 800);
}
