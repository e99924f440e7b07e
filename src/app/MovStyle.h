#pragma once

// Wraps the application's style so that disabled menu items still take the highlight:
// their status-bar prompt then shows while the pointer rests on them, as for any item.
void InstallMovStyle();
