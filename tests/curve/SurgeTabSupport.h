#pragma once

// What the Surge tab's tests share: the dock opened on the tab, a choice picked, a run
// waited for.

#include "CurveDock.h"
#include "SurgeTab.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSize>
#include <QTabWidget>
#include <QVariant>

inline void Select(QComboBox* box, const QVariant& data) { box->setCurrentIndex(box->findData(data)); }

// The dock shown at `size` on its Surge tab with the part.
inline CSurgeTab& OpenSurge(CCurveDock& dock, const CMovObj& part, QSize size = QSize(460, 760))
{
    dock.resize(size);
    dock.show();
    dock.ShowPart(part, &part);
    CSurgeTab& tab = *dock.SurgeTab();
    dock.Tabs()->setCurrentWidget(&tab);
    return tab;
}

inline CSurgeTab& OpenSurge(CCurveDock& dock, const CMovObj& part, SurgeWave wave, QSize size = QSize(460, 760))
{
    CSurgeTab& tab = OpenSurge(dock, part, size);
    Select(tab.WaveChoice(), static_cast<int>(wave));
    return tab;
}

// The Surge button pressed and its run ended with a result, within `ms`.
inline bool RunSurge(CCurveDock& dock, int ms = 120000)
{
    QSignalSpy finished(&dock, &CCurveDock::runFinished);
    dock.SurgeButton()->click();
    return finished.wait(ms) && dock.BenchResult().has_value();
}
