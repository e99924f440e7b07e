/*
 * Gives a dialog its caption, fixed frame and font and places it on its owner; SetUpTemplateDialog
 * comes first, because PlaceOnOwner converts its units with the font set there.
 */
#include "TemplateDialog.h"

#include "AppHooks.h"

#include <QDialog>
#include <QString>

DialogBaseUnits SetUpTemplateDialog(QDialog& dialog, const QString& caption)
{
    dialog.setWindowTitle(caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setFont(DialogFont());
    return BaseUnitsOf(dialog.font());
}

void PlaceOnOwner(QDialog& dialog, QPoint units)
{
    dialog.move(ClientAreaOrigin(dialog.parentWidget()) + DluToPixels(units, BaseUnitsOf(dialog.font())));
}
