#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

// The "Find Part" dialog: asks for the exact name of a part. Every run starts from an
// empty field.
class CFindPartDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFindPartDlg(QWidget* owner = nullptr);

    // The text typed, as Latin-1 bytes, unchanged; set when the dialog ends with Find.
    std::string PartName() const { return m_strFindName; }

    QLineEdit* NameField() const { return m_pName; }
    QPushButton* FindButton() const { return m_pFind; }
    QPushButton* CancelButton() const { return m_pCancel; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:

    std::string m_strFindName;
    QLineEdit* m_pName;
    QPushButton* m_pFind;
    QPushButton* m_pCancel;
};
