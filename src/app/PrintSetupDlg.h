#pragma once

#include <QDialog>
#include <QPageLayout>

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;

// File > Print Setup: which printer (or a PDF file) and which paper the next prints use.
// Changes reach the printer only with OK.
class CPrintSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPrintSetupDlg(QPrinter& printer, QWidget* owner = nullptr);

    QComboBox* PrinterBox() const { return m_pPrinters; }
    QLineEdit* FileField() const { return m_pFile; }
    QPushButton* PaperButton() const { return m_pPaper; }
    QLabel* PaperLabel() const { return m_pPaperText; }
    // The entry for printing into a PDF file, after the printers.
    static QString PdfEntry() { return QStringLiteral("PDF file"); }

    void accept() override;

private:
    void OnPrinterChosen();
    void OnBrowse();
    void OnPaper();
    void ShowPaper();

    QPrinter& m_printer;
    QPageLayout m_layout;
    QComboBox* m_pPrinters;
    QLineEdit* m_pFile;
    QPushButton* m_pBrowse;
    QPushButton* m_pPaper;
    QLabel* m_pPaperText;
};
