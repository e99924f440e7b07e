#pragma once

#include "MovDoc.h"

// The library commands' real dialogs, bell and questions, for CMovDoc::UiHooks().
CMovDoc::Ui DialogUiHooks();
