#pragma once

#include "DialogUnits.h"

class QDialog;
class QString;

// What every dialog template sets: its caption, a modal frame with title bar and close box,
// and the dialog font. Returns the base units the template's layout converts with.
DialogBaseUnits SetUpTemplateDialog(QDialog& dialog, const QString& caption);
