#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QChartView;
class QLabel;
class QShortcut;
class QToolButton;

// A tab's choices under its plot: all their rows, or one line that sums them up where the
// tab is too short for both them and a plot worth reading. A label's key opens them again
// at its field; the fold button in the rows and the Choices button on the line fold and
// open them by hand.
class CFoldingChoices : public QWidget {
    Q_OBJECT
public:
    // rows: the labelled fields, taken in; plot: the tab's plot, whose room they share. The
    // tab's layout holds both.
    CFoldingChoices(QWidget* rows, QChartView* plot, QWidget* tab);

    QWidget* Rows() const { return m_pRows; }
    // The tab puts it at the end of one of its rows.
    QToolButton* FoldButton() const { return m_pFold; }
    QToolButton* OpenButton() const { return m_pOpen; }
    QLabel* SummaryLabel() const { return m_pSummary; }
    bool IsFolded() const { return m_bFolded; }
    // The settings keep this one, not a fold the tab's height made.
    bool IsFoldedByHand() const { return m_byHand == ByHand::Folded; }
    // The line's text: the choices in short ("cwg 2 kV on 230 V AC 50 Hz, \u00b110 %").
    std::function<QString()> summary;
    // The height the tab's other rows take at a width, as they show with the choices open
    // (a row that shortens itself while they are folded must not tell its short height);
    // unset: as they show now.
    std::function<int(int width)> besides;

    // By hand: stays so whatever the tab's height, until a new result (see Refit).
    void SetFolded(bool folded);
    // Folds where, with the rows open, the plot would keep less than 60 % of the tab's
    // height, or its curves less than 35 %; opens where it would keep more; again whenever the tab's height changes.
    // Before any result the choices are what there is to look at: open, unless folded by
    // hand, which a new part without a result keeps. A new result (afresh) folds again what
    // was opened by hand to change a choice; what was folded by hand stays folded.
    void Refit(bool hasResult, bool afresh = false);
    void UpdateSummary();

signals:
    void foldedChanged(bool folded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply(bool folded);
    void Elide();

    enum class ByHand { No, Open, Folded };
    ByHand m_byHand = ByHand::No;
    bool m_bHasResult = false;
    QChartView* m_pPlot;
    bool m_bFolded = false;
    QString m_strSummary;
    QWidget* m_pRows;
    QWidget* m_pLine;
    QToolButton* m_pOpen;
    QToolButton* m_pFold;
    QLabel* m_pSummary;
    // The labels' keys while their labels are folded away.
    std::vector<QShortcut*> m_keys;
};
