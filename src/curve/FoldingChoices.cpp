#include "FoldingChoices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

CFoldingChoices::CFoldingChoices(QWidget* rows, QChartView* plot, QWidget* tab) : QWidget(tab), m_pPlot(plot), m_pRows(rows)
{
    tab->installEventFilter(this);
    setObjectName(rows->objectName() + QStringLiteral("Fold"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_pLine = new QWidget(this);
    auto* line = new QHBoxLayout(m_pLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    m_pOpen = new QToolButton(m_pLine);
    m_pOpen->setObjectName(QStringLiteral("openChoices"));
    m_pOpen->setArrowType(Qt::RightArrow);
    m_pOpen->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pOpen->setText(QStringLiteral("Choices"));
    m_pOpen->setAutoRaise(true);
    m_pOpen->setToolTip(QStringLiteral("Show the choices again (a label's key opens them at its field)"));
    m_pSummary = new QLabel(m_pLine);
    m_pSummary->setObjectName(QStringLiteral("choicesSummary"));
    m_pSummary->setTextFormat(Qt::PlainText);
    // The line never widens the dock: a long summary is shortened, whole in its tooltip.
    m_pSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pSummary->installEventFilter(this);
    line->addWidget(m_pOpen);
    line->addWidget(m_pSummary, 1);
    layout->addWidget(m_pLine);
    rows->setParent(this);
    layout->addWidget(rows);
    m_pLine->hide();

    m_pFold = new QToolButton(rows);
    m_pFold->setObjectName(QStringLiteral("foldChoices"));
    m_pFold->setArrowType(Qt::UpArrow);
    m_pFold->setAutoRaise(true);
    m_pFold->setToolTip(QStringLiteral("Fold the choices into one line: the plot takes their room"));
    for (QToolButton* button : {m_pOpen, m_pFold})
        button->setStatusTip(button->toolTip());
    connect(m_pOpen, &QToolButton::clicked, this, [this] { SetFolded(false); });
    connect(m_pFold, &QToolButton::clicked, this, [this] { SetFolded(true); });

    // Folded, the labels are hidden and so are their keys: the same keys open the rows and
    // go to the field.
    for (QLabel* label : rows->findChildren<QLabel*>()) {
        const QKeySequence key = QKeySequence::mnemonic(label->text());
        if (key.isEmpty() || !label->buddy())
            continue;
        auto* shortcut = new QShortcut(key, this);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, [this, label] {
            QWidget* field = label->buddy();
            if (!field || !label->isVisibleTo(m_pRows))
                return;
            SetFolded(false);
            field->setFocus(Qt::ShortcutFocusReason);
        });
        m_keys.push_back(shortcut);
    }
    // And a button's (Circuit...) presses it.
    for (QAbstractButton* button : rows->findChildren<QAbstractButton*>()) {
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        if (key.isEmpty())
            continue;
        auto* shortcut = new QShortcut(key, this);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, [this, button] {
            if (!button->isVisibleTo(m_pRows) || !button->isEnabled())
                return;
            SetFolded(false);
            button->setFocus(Qt::ShortcutFocusReason);
            button->animateClick();
        });
        m_keys.push_back(shortcut);
    }
}

void CFoldingChoices::SetFolded(bool folded)
{
    m_byHand = folded ? ByHand::Folded : ByHand::Open;
    Apply(folded);
}

void CFoldingChoices::Refit(bool hasResult, bool afresh)
{
    m_bHasResult = hasResult;
    if (afresh && m_byHand == ByHand::Open)
        m_byHand = ByHand::No;
    if (m_byHand != ByHand::No) {
        UpdateSummary();
        return;
    }
    // What the tab's other rows (a verdict, a circuit's figures) take, wrapped at its width.
    QWidget* tab = parentWidget();
    const QLayout* layout = tab->layout();
    int taken = layout ? layout->spacing() : 0;
    taken += m_pRows->sizeHint().height();
    if (besides) {
        taken += besides(tab->width());
    } else {
        for (int k = 0; layout && k < layout->count(); ++k) {
            QWidget* w = layout->itemAt(k)->widget();
            if (!w || w == m_pPlot || w == this || w->isHidden())
                continue;
            taken += layout->spacing() + (w->hasHeightForWidth() ? w->heightForWidth(tab->width()) : w->sizeHint().height());
        }
    }
    // The plot's own title, axes and legend take a hundred pixels or so: the curves keep at
    // least 35 % of the tab, the plot with them 60 %.
    const int plotOpen = tab->height() - taken;
    const int own = m_pPlot->chart() ? m_pPlot->height() - static_cast<int>(m_pPlot->chart()->plotArea().height()) : 0;
    Apply(hasResult && (plotOpen < tab->height() * 3 / 5 || plotOpen - own < tab->height() * 35 / 100));
}

void CFoldingChoices::Apply(bool folded)
{
    if (folded)
        UpdateSummary();
    if (folded == m_bFolded)
        return;
    m_bFolded = folded;
    // Hiding the part with the focus hands it to the next widget that shows, outside the tab
    // if the other part is not there yet: show that first, then keep the focus on its button.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    (folded ? m_pLine : m_pRows)->show();
    (folded ? m_pRows : m_pLine)->hide();
    if (hadFocus)
        (folded ? m_pOpen : m_pFold)->setFocus();
    for (QShortcut* key : m_keys)
        key->setEnabled(folded);
    emit foldedChanged(folded);
}

void CFoldingChoices::UpdateSummary()
{
    m_strSummary = summary ? summary() : QString();
    m_pSummary->setToolTip(m_strSummary);
    Elide();
}

void CFoldingChoices::Elide()
{
    m_pSummary->setText(m_pSummary->fontMetrics().elidedText(m_strSummary, Qt::ElideRight, m_pSummary->width()));
}

bool CFoldingChoices::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pSummary && event->type() == QEvent::Resize)
        Elide();
    else if (watched == parentWidget() && event->type() == QEvent::Resize)
        Refit(m_bHasResult);
    return QWidget::eventFilter(watched, event);
}
