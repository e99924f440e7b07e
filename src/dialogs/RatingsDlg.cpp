#include "RatingsDlg.h"

#include "AppHooks.h"
#include "NumberText.h"
#include "PartColumns.h"
#include "Ratings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Cell(const CMovObj& part, const PartColumn& column)
{
    return QString::fromStdString(RatingCell(part, column));
}

}  // namespace

CRatingsDlg::CRatingsDlg(const CMovObj& part, QWidget* owner) : QDialog(owner ? owner : AppMainWindow()), m_part(part)
{
    setObjectName(QStringLiteral("ratingsDialog"));
    setWindowTitle(QStringLiteral("Ratings of %1").arg(QString::fromLatin1(part.m_strName.data(),
                                                                           static_cast<qsizetype>(part.m_strName.size()))));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("As the data sheet states them. Leave a field empty when it states "
                                            "nothing; a part without ratings is saved as before."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    const auto group = [&](const QString& title) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        layout->addWidget(box);
        return form;
    };
    QFormLayout& voltage = *group(QStringLiteral("Continuous operation"));
    AddField(voltage, "vrms", QStringLiteral("Max. &AC voltage (rms):"), QStringLiteral("V"),
             QStringLiteral("Maximum continuous AC voltage, rms (VRMS, VM(AC))"));
    AddField(voltage, "vdc", QStringLiteral("Max. &DC voltage:"), QStringLiteral("V"),
             QStringLiteral("Maximum continuous DC voltage (VDC, VM(DC))"));
    AddField(voltage, "pavg", QStringLiteral("Average &power:"), QStringLiteral("W"),
             QStringLiteral("Maximum average power dissipation (Pmax)"));

    QFormLayout& pulse = *group(QStringLiteral("Pulses"));
    AddField(pulse, "imax", QStringLiteral("&Imax, 8/20 \u00b5s, 1 pulse:"), QStringLiteral("A"),
             QStringLiteral("Maximum peak current of one 8/20 us pulse (Imax, ITM)"));
    AddField(pulse, "wmax", QStringLiteral("&Energy, 1 pulse:"), QStringLiteral("J"),
                               QStringLiteral("Maximum energy of one pulse of the width chosen beside it (Wmax)"));
    m_pPulse = new QComboBox(this);
    m_pPulse->setObjectName(QStringLiteral("wmax-pulse"));
    m_pPulse->addItem(QStringLiteral("not stated"), 0.0);
    m_pPulse->addItem(QStringLiteral("2 ms"), ratings::kPulse2ms);
    m_pPulse->addItem(QStringLiteral("10/1000 \u00b5s"), ratings::kPulse10_1000);
    m_pPulse->setToolTip(QStringLiteral("The pulse the energy rating is stated for"));
    if (m_part.m_dWmaxPulse)
        m_pPulse->setCurrentIndex(std::max(0, m_pPulse->findData(*m_part.m_dWmaxPulse)));
    // The pulse belongs to the energy: it sits in the energy's row.
    if (auto* row = qobject_cast<QHBoxLayout*>(pulse.itemAt(pulse.rowCount() - 1, QFormLayout::FieldRole)->layout()))
        row->insertWidget(2, m_pPulse);
    AddField(pulse, "width-exp", QStringLiteral("Derating, &width exponent a:"), QString(),
             QStringLiteral("I(tp, n) = Imax (tp / 20 us)^-a n^-b: a = log(Imax / I(tp)) / log(tp / 20 us), read off the "
                            "one-pulse derating curve"));
    AddField(pulse, "count-exp", QStringLiteral("Derating, &count exponent b:"), QString(),
             QStringLiteral("b = log(I(tp, 1) / I(tp, n)) / log n, read off the derating curves at one width"));

    QFormLayout& heat = *group(QStringLiteral("Temperature"));
    AddField(heat, "tmax", QStringLiteral("Upper category &temperature:"), QStringLiteral("\u00b0C"),
             QStringLiteral("Upper category temperature; 85 \u00b0C when not stated"));
    AddField(heat, "derate", QStringLiteral("Current, energy, power left the&re:"), QStringLiteral("%"),
             QStringLiteral("Share left at the upper category temperature, on a straight line from 100 % at 85 \u00b0C; "
                            "0 % when not stated"));
    AddField(heat, "vderate", QStringLiteral("&Voltage left there:"), QStringLiteral("%"),
             QStringLiteral("Share of the voltage ratings left at the upper category temperature; 100 % when not "
                            "stated"));

    m_pProblem = new QLabel(this);
    m_pProblem->setObjectName(QStringLiteral("problem"));
    m_pProblem->setWordWrap(true);
    m_pProblem->setStyleSheet(QStringLiteral("color: #b00000"));
    m_pProblem->hide();
    layout->addWidget(m_pProblem);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CRatingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Help), &QPushButton::clicked, this, [] { ShowHelpContents(); });
    layout->addWidget(buttons);
}

QLineEdit* CRatingsDlg::AddField(QFormLayout& form, const char* column, const QString& label, const QString& unit,
                                 const QString& tip)
{
    const PartColumn* c = FindPartColumn(column);
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(Cell(m_part, *c), this);
    edit->setObjectName(QString::fromLatin1(column));
    edit->setPlaceholderText(QStringLiteral("not stated"));
    edit->setToolTip(tip);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0.00E+000")) + 16);
    row->addWidget(edit);
    auto* unitLabel = new QLabel(unit, this);
    unitLabel->setMinimumWidth(unitLabel->fontMetrics().horizontalAdvance(QStringLiteral("\u00b0C")) + 2);
    row->addWidget(unitLabel);
    row->addStretch(1);
    form.addRow(label, row);
    if (auto* l = qobject_cast<QLabel*>(form.labelForField(row)))
        l->setBuddy(edit);
    QString caption = label;
    caption.remove(QLatin1Char('&'));
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    m_rows.push_back({c, edit, caption});
    return edit;
}

QString CRatingsDlg::Caption(const std::string& column) const
{
    for (const Row& row : m_rows)
        if (row.column->name == column)
            return row.caption;
    return QString::fromStdString(column);
}

QLineEdit* CRatingsDlg::Field(const char* column) const
{
    for (const Row& row : m_rows)
        if (row.column->name == column)
            return row.edit;
    return nullptr;
}

void CRatingsDlg::accept()
{
    CMovObj taken = m_part;
    m_problem.clear();
    QLineEdit* at = nullptr;
    for (const Row& row : m_rows) {
        const std::string problem = SetRatingCell(taken, *row.column, row.edit->text().toStdString());
        if (!problem.empty()) {
            m_problem = QStringLiteral("%1: %2: \"%3\"").arg(row.caption, QString::fromStdString(problem), row.edit->text());
            at = row.edit;
            break;
        }
    }
    if (m_problem.isEmpty()) {
        const double pulse = m_pPulse->currentData().toDouble();
        if (pulse > 0)
            taken.m_dWmaxPulse = pulse;
        else
            taken.m_dWmaxPulse.reset();
        if (const std::optional<ratings::RatingFault> fault = ratings::FindRatingFault(taken)) {
            using Kind = ratings::RatingFault::Kind;
            // Named as the dialog's labels name them, not as movlib's columns and options do,
            // and the focus where the mend is typed: the pulse beside the energy, or the
            // energy a pulse lacks.
            if (fault->kind == Kind::PulseMissing) {
                m_problem = Caption("wmax") + QStringLiteral(": choose beside it the pulse it is stated for");
                m_pPulse->setFocus();
            } else if (fault->kind == Kind::PulseWithoutEnergy) {
                m_problem = Caption("wmax") + QStringLiteral(": a pulse is chosen, but no energy");
                at = Field("wmax");
            } else {
                m_problem = Caption(fault->column) + QString::fromStdString(fault->text.substr(fault->column.size()));
                at = Field(fault->column.c_str());
                if (!at)
                    m_pPulse->setFocus();
            }
        }
    }
    if (!m_problem.isEmpty()) {
        // Nothing is lost: the dialog stays open on the field to mend.
        m_pProblem->setText(m_problem);
        m_pProblem->show();
        if (at) {
            at->setFocus();
            at->selectAll();
        }
        return;
    }
    // Each value as the library writes it, so what the dialog shows next time is what was saved.
    for (const Row& row : m_rows)
        if (std::optional<double>& value = taken.*(row.column->rating); value)
            value = WrittenReal(*value);
    m_part = std::move(taken);
    QDialog::accept();
}
