#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

class CCurveDock;
class CCurveLink;
class CDocManager;
class CDocument;
class CFitDlg;
class CMovDoc;
class CMovView;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

// The main window: the MDI area, its menus for both states, toolbar and status bar.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    CDocManager& DocManager() { return *m_pDocManager; }
    QMdiArea* MdiArea() const { return m_pArea; }
    QToolBar* ToolBar() const { return m_wndToolBar; }
    // The action of a command; for About the one of the current menu.
    QAction* Action(int id) const;
    CMovDoc* ActiveDocument() const;
    CMovView* ActiveView() const;
    // True while menu 129 (a library window is active) is shown.
    bool ShowsDocumentMenu() const { return m_bDocumentMenu; }
    QString StatusText() const;
    QLabel* IndicatorPane(int index) const;
    CCurveDock* CurveDock() const { return m_pCurveDock; }
    // File > Export Part Sheet as PDF, to path; the reason on failure, empty on success.
    QString ExportPartSheet(const QString& path);
    // Asks for the PDF's name; empty when cancelled. Tests replace it.
    std::function<QString(const QString& suggested)> promptPartSheetFile;
    // Before the window is first shown; the window size makes room for the dock.
    void ShowCurveDock(bool shown);
    bool CurveDockShown() const;
    // Whether the screen takes the library windows and the dock side by side.
    bool RoomForCurveDock() const;

    // Part > Fit to Measured Points: runs the fit's dialog, returns its result. Tests replace it.
    std::function<int(CFitDlg& dialog)> runFitDialog;

    // Handled by the application.
    std::function<void()> onAppAbout;
    std::function<void()> onHelpContents;
    std::function<void()> onHelpUsing;
    // The main window is about to close, every library saved or given up: the last moment
    // its size and layout can be kept.
    std::function<void()> onClosing;

    void UpdateActionStates();
    // Shown, not minimised, raised and active: what a later start of the program asks.
    void BringToFront();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A command's action, found again by Action(id).
    QAction* MakeAction(int id, const QString& text, const QList<QKeySequence>& keys = {});
    // An action with the command's prompt and tip, not registered under its number.
    QAction* NewAction(int id, const QString& text, const QList<QKeySequence>& keys = {});
    void FitToScreen(QSize wanted = QSize(720, 540));
    void CreateActions();
    void CreateFileActions();
    void CreateEditActions();
    void CreateViewActions();
    void CreatePartActions();
    void CreateWindowActions();
    void CreateHelpActions();
    void OnPrintPartSheet();
    void OnExportPartSheet();
    void OnPartFit();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateCurveDock();
    // The V/I Curve window on the current part, shown if it was hidden.
    bool CurveDockReady();
    void FillFileMenu(QMenu* menu, bool withDocument);
    void FillWindowMenu();
    void UpdateMenus();
    void UpdateTitle();
    void UpdateIndicators();
    void ArrangeIcons();
    void WatchDocuments();

    QMdiArea* m_pArea;
    std::unique_ptr<CDocManager> m_pDocManager;
    QToolBar* m_wndToolBar = nullptr;
    QLabel* m_pIndicators[3] = {};
    std::map<int, QAction*> m_actions;
    QAction* m_pAboutMov = nullptr;
    QAction* m_pAboutZorvane = nullptr;
    QAction* m_pToggleToolBar = nullptr;
    QAction* m_pToggleStatusBar = nullptr;
    CCurveDock* m_pCurveDock = nullptr;
    std::unique_ptr<CCurveLink> m_pCurveLink;
    QMenu* m_pFile128 = nullptr;
    QMenu* m_pFile129 = nullptr;
    QMenu* m_pWindow = nullptr;
    QList<QMenu*> m_menus128;
    QList<QMenu*> m_menus129;
    bool m_bDocumentMenu = false;
    bool m_bMenusBuilt = false;
};
