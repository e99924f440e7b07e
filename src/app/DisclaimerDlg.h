#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

// The licence and warranty text, read-only.
class CDisclaimerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDisclaimerDlg(QWidget* owner = nullptr);

    QString m_strText;

    QPlainTextEdit* TextField() const { return m_pText; }
    QPushButton* OkButton() const { return m_pOk; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_pText;
    QPushButton* m_pOk;
    bool m_bInitialised = false;
};
