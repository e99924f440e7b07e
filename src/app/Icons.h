#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn here so nothing is borrowed.
QIcon MainIcon();      // the varistor symbol
QIcon DocumentIcon();  // a library page
QPixmap EmblemPixmap(int size = 64);  // the disclaimer's red striped emblem

enum class ToolImage { New, Open, Save, Cut, Copy, Paste, Print, About };
// The theme's icon where the desktop has one, else our own 16 x 15 drawing.
QIcon ToolbarIcon(ToolImage image);
QPixmap ToolbarFallback(ToolImage image);
