#pragma once

#include "MovObj.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
struct PartColumn;

// Part > Ratings...: the data sheet's ratings of one part, each optional. The "MOV Data"
// dialog keeps its own fields; this one works on a copy and gives it back only on OK, after
// every field has been read and checked.
class CRatingsDlg : public QDialog {
    Q_OBJECT
public:
    CRatingsDlg(const CMovObj& part, QWidget* owner = nullptr);

    // The part with the ratings as accepted.
    const CMovObj& Part() const { return m_part; }
    // The field of a rating column ("vrms", ...), for tests; the pulse is a choice.
    QLineEdit* Field(const char* column) const;
    QComboBox* PulseChoice() const { return m_pPulse; }
    // Why the fields cannot be taken; empty when OK may close the dialog.
    QString Problem() const { return m_problem; }

    void accept() override;

private:
    struct Row {
        const PartColumn* column;
        QLineEdit* edit;
        QString caption;  // as its label reads, for the messages
    };
    // The field a column is entered in, by the dialog's own name for it.
    QString Caption(const std::string& column) const;
    QLineEdit* AddField(class QFormLayout& form, const char* column, const QString& label, const QString& unit,
                        const QString& tip);

    CMovObj m_part;
    std::vector<Row> m_rows;
    QComboBox* m_pPulse = nullptr;
    QLabel* m_pProblem = nullptr;
    QString m_problem;
};
