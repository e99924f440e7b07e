#pragma once

#include "DialogUnits.h"

#include <QPoint>

class QDialog;
class QString;

// What every dialog template sets: its caption, a modal frame with title bar and close box,
// and the dialog font. Returns the base units the template's layout converts with.
DialogBaseUnits SetUpTemplateDialog(QDialog& dialog, const QString& caption);

// Places the dialog at a point given in its dialog units from the top left of its owner's
// client area, as a template places it.
void PlaceOnOwner(QDialog& dialog, QPoint units);
