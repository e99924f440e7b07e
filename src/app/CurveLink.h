#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class CCurveDock;
class CMainFrame;
class CMovDataDlg;

// Keeps the V/I curve dock on the part the user is looking at: the current part of the
// active library, or the part an open "MOV Data" dialog is editing, redrawn each time one
// of its fields is left.
class CCurveLink : public QObject {
    Q_OBJECT
public:
    // The dock's width when the main window makes room for it, and the first size of a
    // main window that shows it: the library windows' 720 x 540 and the dock beside them,
    // a little taller for the plot and its readout.
    static constexpr int kDockWidth = 440;
    static constexpr QSize kFrameWithDock{720 + kDockWidth, 640};

    CCurveLink(CMainFrame& frame, CCurveDock& dock);

    void Refresh();
    // Before the main window is first shown: the dock shown or not.
    void SetInitialVisibility(bool shown);

private:
    void Follow(CMovDataDlg* dialog);
    void PlaceBesideDock(CMovDataDlg& dialog) const;
    void MakeRoom(bool dockShown);

    CMainFrame& m_frame;
    CCurveDock& m_dock;
    QPointer<CMovDataDlg> m_pDialog;
};
