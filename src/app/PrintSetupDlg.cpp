/*
 * Lets the user pick a printer or a PDF file and the paper, and hands the choice to the caller's
 * QPrinter only on OK. The constructor fills the widgets from that printer and copies its page
 * layout; until accept() runs, changes stay in the widgets and in m_layout, so Cancel leaves the
 * printer as it was. The printer must outlive the dialog.
 */
#include "PrintSetupDlg.h"

#include "Messages.h"
#include "TemplateDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

CPrintSetupDlg::CPrintSetupDlg(QPrinter& printer, QWidget* owner)
    : QDialog(owner), m_printer(printer), m_layout(printer.pageLayout())
{
    SetUpTemplateDialog(*this, QStringLiteral("Print Setup"));

    m_pPrinters = new QComboBox(this);
    const QString fallback = QPrinterInfo::defaultPrinterName();
    // The plain name goes in as item data, because the visible text may end in " (default)"; the
    // lookup below and accept() use the data.
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        m_pPrinters->addItem(name == fallback ? QStringLiteral("%1 (default)").arg(name) : name, name);
    // Must stay the last entry: the start selection finds it at count() - 1, which is 2 after two
    // printers and 0 when there are none.
    m_pPrinters->addItem(PdfEntry(), QString());

    m_pFile = new QLineEdit(this);
    m_pBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_pFile, 1);
    fileRow->addWidget(m_pBrowse);

    m_pPaperText = new QLabel(this);
    m_pPaper = new QPushButton(QStringLiteral("P&aper..."), this);
    auto* paperRow = new QHBoxLayout;
    paperRow->addWidget(m_pPaperText, 1);
    paperRow->addWidget(m_pPaper);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Printer:"), m_pPrinters);
    auto* fileLabel = new QLabel(QStringLiteral("&File:"), this);
    // The row's field is a layout, which gets no buddy by itself; without this Alt+F would not
    // reach the edit.
    fileLabel->setBuddy(m_pFile);
    form->addRow(fileLabel, fileRow);
    form->addRow(QStringLiteral("Paper:"), paperRow);
    form->addRow(buttons);
    form->setSizeConstraint(QLayout::SetFixedSize);
    m_pFile->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);

    // Where the printer stands now.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    // findData() gives -1 for a printer that is no longer listed; the first entry is then
    // selected.
    int index = toFile ? m_pPrinters->count() - 1 : m_pPrinters->findData(printer.printerName());
    m_pPrinters->setCurrentIndex(index >= 0 ? index : 0);
    QString file = printer.outputFileName();
    if (file.isEmpty())
        file = QDir::home().filePath(QStringLiteral("mov.pdf"));
    m_pFile->setText(QDir::toNativeSeparators(file));

    connect(m_pPrinters, &QComboBox::currentIndexChanged, this, &CPrintSetupDlg::OnPrinterChosen);
    connect(m_pBrowse, &QPushButton::clicked, this, &CPrintSetupDlg::OnBrowse);
    connect(m_pPaper, &QPushButton::clicked, this, &CPrintSetupDlg::OnPaper);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The selection was made before the signal was connected, so the file controls get their first
    // enabled state here.
    OnPrinterChosen();
    ShowPaper();
}

void CPrintSetupDlg::OnPrinterChosen()
{
    const bool toFile = m_pPrinters->currentText() == PdfEntry();
    m_pFile->setEnabled(toFile);
    m_pBrowse->setEnabled(toFile);
}

void CPrintSetupDlg::OnBrowse()
{
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Print to File"), m_pFile->text(),
                                                      QStringLiteral("PDF files (*.pdf)"));
    // A cancelled file dialog returns an empty name, and the text already typed is kept.
    if (!file.isEmpty())
        m_pFile->setText(QDir::toNativeSeparators(file));
}

void CPrintSetupDlg::OnPaper()
{
    // A printer of its own, so Cancel here or in this dialog leaves the real one alone.
    QPrinter scratch(QPrinter::HighResolution);
    scratch.setPageLayout(m_layout);
    QPageSetupDialog dialog(&scratch, this);
    if (dialog.exec() == QDialog::Accepted) {
        m_layout = scratch.pageLayout();
        ShowPaper();
    }
}

void CPrintSetupDlg::ShowPaper()
{
    m_pPaperText->setText(QStringLiteral("%1, %2")
                              .arg(m_layout.pageSize().name(),
                                   m_layout.orientation() == QPageLayout::Landscape ? QStringLiteral("landscape")
                                                                                    : QStringLiteral("portrait")));
}

// Both QDialog::accept connections arrive here, as it is virtual. The file name is checked before
// the first write, so a refused OK keeps the dialog open and the printer unchanged.
void CPrintSetupDlg::accept()
{
    const bool toFile = m_pPrinters->currentText() == PdfEntry();
    const QString file = QDir::fromNativeSeparators(m_pFile->text().trimmed());
    if (toFile && file.isEmpty()) {
        ShowErrorMessage(QStringLiteral("Name the PDF file to print to."));
        return;
    }
    if (toFile) {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        // A name without a suffix gets one: "parts" becomes "parts.pdf", while "parts.v2" is kept
        // as typed.
        m_printer.setOutputFileName(QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".pdf") : file);
    } else {
        m_printer.setOutputFormat(QPrinter::NativeFormat);
        m_printer.setPrinterName(m_pPrinters->currentData().toString());
    }
    // Comes after the format and printer are set, so the chosen paper is applied to the final
    // target.
    m_printer.setPageLayout(m_layout);
    QDialog::accept();
}
