/*
 * Supplies the dialogs and the beep behind the document's commands; the add and find dialogs
 * report success only when accepted.
 */
#include "AppHooks.h"
#include "FindPartDlg.h"
#include "MovDataDlg.h"
#include "MovDoc.h"

#include <QApplication>

CMovDoc::Ui& CMovDoc::UiHooks()
{
    // One set serves all documents, so a replaced hook takes effect in each of them.
    static Ui ui = DefaultUiHooks();
    return ui;
}

CMovDoc::Ui CMovDoc::DefaultUiHooks()
{
    return Ui{
        [](CMovObj& part) {
            CMovDataDlg dialog(part, AppMainWindow());
            return dialog.exec() == QDialog::Accepted;
        },
        [](CMovObj& part) { return part.Edit(); },
        []() -> std::optional<std::string> {
            CFindPartDlg dialog(AppMainWindow());
            if (dialog.exec() != QDialog::Accepted)
                return std::nullopt;
            return dialog.PartName();
        },
        [] { QApplication::beep(); },
    };
}
