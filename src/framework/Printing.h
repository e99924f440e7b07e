#pragma once

class QPrinter;

// The one printer set-up of the program, shared by Print, Print Preview and Print Setup.
QPrinter& AppPrinter();

// Pages the print preview shows side by side (1 or 2), kept in the settings.
int PreviewPages();
void SetPreviewPages(int pages);
