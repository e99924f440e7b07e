/*
 * Keeps the shared printer, created on first use, and the preview page count.
 */
#include "Printing.h"

#include <QPrinter>

namespace {
int g_previewPages = 1;
}

QPrinter& AppPrinter()
{
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

int PreviewPages() { return g_previewPages; }

// Any value but 2 becomes 1.
void SetPreviewPages(int pages) { g_previewPages = pages == 2 ? 2 : 1; }
