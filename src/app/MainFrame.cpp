#include "MainFrame.h"

#include "CurveDock.h"
#include <QDir>
#include <QDate>
#include <QFileDialog>
#include <QPrintDialog>
#include "Messages.h"
#include "PartSheet.h"
#include <QPrinter>
#include "CurveLink.h"
#include "DocManager.h"
#include "ExportCommands.h"
#include "Icons.h"
#include "KeyLockState.h"
#include "MovDoc.h"
#include "MovView.h"
#include "PrintSetupDlg.h"
#include "Printing.h"
#include "Resources.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>

CMainFrame::CMainFrame()
{
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(kAppTitle);
    setWindowIcon(MainIcon());
    m_pArea = new QMdiArea(this);
    m_pArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pArea);

    // Tells the document manager how to make a library document and its view. The manager is
    // generic; the casts to CMovDoc and CMovView in this class hold because these two factories
    // make nothing else.
    CDocTemplate tmpl;
    tmpl.docName = QStringLiteral("Mov");
    tmpl.filterName = QStringLiteral("Mov Files (*.lib)");
    tmpl.filterExt = QStringLiteral(".LIB");
    tmpl.createDocument = [] { return std::make_unique<CMovDoc>(); };
    tmpl.createView = [](CDocument& doc) { return new CMovView(static_cast<CMovDoc&>(doc)); };
    tmpl.childIcon = DocumentIcon();
    m_pDocManager = std::make_unique<CDocManager>(*m_pArea, std::move(tmpl));

    // The order matters. The actions capture the document manager made above, the menus need the
    // dock's toggle from CreateCurveDock, and the two bars connect to toggles made with the view
    // actions.
    CreateActions();
    CreateCurveDock();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    setAcceptDrops(true);

    // The menus come first: they settle which of the two menu sets is in force, which also decides
    // what Action() returns for the About command.
    connect(m_pArea, &QMdiArea::subWindowActivated, this, [this] {
        UpdateMenus();
        UpdateTitle();
        UpdateActionStates();
    });
    // New documents and windows are hooked up first, so that their later changes reach the title
    // and the action states as well.
    connect(m_pDocManager.get(), &CDocManager::documentsChanged, this, [this] {
        WatchDocuments();
        UpdateMenus();
        UpdateTitle();
        UpdateActionStates();
    });
    // Both File menus carry the recent files, so both are refilled, including the one not on the
    // menu bar now.
    connect(m_pDocManager.get(), &CDocManager::recentFilesChanged, this, [this] {
        FillFileMenu(m_pFile128, false);
        FillFileMenu(m_pFile129, true);
    });
    connect(m_pDocManager.get(), &CDocManager::statusMessage, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    FitToScreen();
    // No window has been activated yet, so no signal has built the menu bar or set the enabled
    // states; these calls do it for the empty frame.
    UpdateMenus();
    UpdateActionStates();
}

// Bounds the wanted size to 90 % of the screen's available area and centres it. With 1000 x 600
// available, 720 x 540 fits and the frame is moved by (140, 30); with 640 x 480 it shrinks to 576
// x 432. Without a screen the wanted size is used as it is and the position is left alone.
void CMainFrame::FitToScreen(QSize wanted)
{
    // 720 x 540 where there is room; on a small or highly scaled screen the most of its
    // available area that still leaves the window manager's frame inside it.
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    QSize size = wanted;
    if (shown) {
        const QRect area = shown->availableGeometry();
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
        resize(size);
        move(area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2));
        return;
    }
    resize(size);
}

// A spontaneous show comes from the window system, for example on restoring a minimised window;
// the child windows must not be sized again then.
void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The area has its real size only now.
    if (!event->spontaneous())
        m_pDocManager->SizeNewChildren();
}

// Members are destroyed after this body but before QMainWindow deletes its child widgets. Left to
// that, the area's windows would outlive the document manager, so the area is deleted here by
// hand. The curve link goes even earlier, as it was given references to this frame and the dock.
CMainFrame::~CMainFrame()
{
    // The library windows go first, while the documents they show still exist, and
    // without telling this half-destroyed frame about every activation on the way.
    m_pCurveLink.reset();
    disconnect(m_pArea, nullptr, this, nullptr);
    delete m_pArea;
}

// Creates an action and files it under its id, where Action() finds it. A second action with the
// same id would replace the first in the table, though both would stay on the window.
QAction* CMainFrame::MakeAction(int id, const QString& text, const QList<QKeySequence>& keys)
{
    QAction* action = NewAction(id, text, keys);
    m_actions[id] = action;
    return action;
}

// Creates an action without filing it in the table. The part of the text after the tab is only
// what the menu displays; the working keys come from the list, so the two have to be changed
// together.
QAction* CMainFrame::NewAction(int id, const QString& text, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setShortcuts(keys);
    action->setStatusTip(CommandPrompt(id));
    // Without a tip of its own the action keeps Qt's default tool tip, which is derived from its
    // text.
    if (const QString tip = CommandTip(id); !tip.isEmpty())
        action->setToolTip(tip);
    // Shortcuts work in both menu states, so the actions live on the window itself.
    addAction(action);
    return action;
}

// Returns null for an id that was never filed. About is the exception: it has two actions under
// one id, so the answer depends on the menu set in force.
QAction* CMainFrame::Action(int id) const
{
    if (id == ID_APP_ABOUT)
        return m_bDocumentMenu ? m_pAboutZorvane : m_pAboutMov;
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Null when no document is active; the cast relies on the template in the constructor creating
// CMovDoc objects only.
CMovDoc* CMainFrame::ActiveDocument() const { return static_cast<CMovDoc*>(m_pDocManager->ActiveDocument()); }

// Goes through the active child window rather than the document, because one library can be shown
// in several windows and printing must use the one in front.
CMovView* CMainFrame::ActiveView() const
{
    CMDIChildWnd* child = m_pDocManager->ActiveChild();
    return child ? static_cast<CMovView*>(child->GetView()) : nullptr;
}

void CMainFrame::CreateActions()
{
    CreateFileActions();
    CreateEditActions();
    CreateViewActions();
    CreatePartActions();
    CreateWindowActions();
    CreateHelpActions();
}

void CMainFrame::CreateFileActions()
{
    CDocManager& dm = *m_pDocManager;
    MakeAction(ID_FILE_NEW, QStringLiteral("&New\tCtrl+N"), {QKeySequence(Qt::CTRL | Qt::Key_N)})->setIcon(ToolbarIcon(ToolImage::New));
    connect(Action(ID_FILE_NEW), &QAction::triggered, this, [&dm] { dm.OnFileNew(); });
    MakeAction(ID_FILE_OPEN, QStringLiteral("&Open...\tCtrl+O"), {QKeySequence(Qt::CTRL | Qt::Key_O)})->setIcon(ToolbarIcon(ToolImage::Open));
    connect(Action(ID_FILE_OPEN), &QAction::triggered, this, [&dm] { dm.OnFileOpen(); });
    MakeAction(ID_FILE_CLOSE, QStringLiteral("&Close"));
    connect(Action(ID_FILE_CLOSE), &QAction::triggered, this, [&dm] { dm.OnFileClose(dm.ActiveDocument()); });
    MakeAction(ID_FILE_SAVE, QStringLiteral("&Save\tCtrl+S"), {QKeySequence(Qt::CTRL | Qt::Key_S)})->setIcon(ToolbarIcon(ToolImage::Save));
    connect(Action(ID_FILE_SAVE), &QAction::triggered, this, [&dm] { dm.OnFileSave(dm.ActiveDocument()); });
    MakeAction(ID_FILE_SAVE_AS, QStringLiteral("Save &As..."));
    connect(Action(ID_FILE_SAVE_AS), &QAction::triggered, this, [&dm] { dm.OnFileSaveAs(dm.ActiveDocument()); });
    auto exportWith = [this](QString (CExportCommands::*command)(CMovDoc&)) {
        return [this, command] {
            if (CMovDoc* doc = ActiveDocument()) {
                CExportCommands exporter(this);
                if (const QString done = (exporter.*command)(*doc); !done.isEmpty())
                    statusBar()->showMessage(done, 5000);
            }
        };
    };
    MakeAction(ID_FILE_EXPORT_KICAD, QStringLiteral("Export &KiCad Symbols..."));
    connect(Action(ID_FILE_EXPORT_KICAD), &QAction::triggered, this,
            exportWith(&CExportCommands::OnExportKicadSymbols));
    MakeAction(ID_FILE_EXPORT_LTSPICE, QStringLiteral("Export for &LTspice..."));
    connect(Action(ID_FILE_EXPORT_LTSPICE), &QAction::triggered, this, exportWith(&CExportCommands::OnExportLtspice));
    MakeAction(ID_FILE_PRINT_PART_SHEET, QStringLiteral("Print Part S&heet..."));
    connect(Action(ID_FILE_PRINT_PART_SHEET), &QAction::triggered, this, &CMainFrame::OnPrintPartSheet);
    MakeAction(ID_FILE_EXPORT_PART_SHEET, QStringLiteral("Export Part Sheet as P&DF..."));
    connect(Action(ID_FILE_EXPORT_PART_SHEET), &QAction::triggered, this, &CMainFrame::OnExportPartSheet);
    MakeAction(ID_FILE_EXPORT_SIMFORM, QStringLiteral("Export Si&mulation Form"));
    connect(Action(ID_FILE_EXPORT_SIMFORM), &QAction::triggered, this,
            [this, run = exportWith(&CExportCommands::OnExportSimulationForm)] {
                // The form is made from the file: an unsaved library is offered a save first.
                CMovDoc* doc = ActiveDocument();
                if (!doc)
                    return;
                if (doc->GetPathName().isEmpty() || doc->IsModified()) {
                    if (!AskYesNo(QStringLiteral("Save %1 before exporting its simulation form? The form is written "
                                                 "beside the library's file and made from what that file holds.")
                                      .arg(doc->GetTitle())) ||
                        !m_pDocManager->OnFileSave(doc))
                        return;
                }
                run();
            });
    MakeAction(ID_FILE_PRINT, QStringLiteral("&Print...\tCtrl+P"), {QKeySequence(Qt::CTRL | Qt::Key_P)})->setIcon(ToolbarIcon(ToolImage::Print));
    connect(Action(ID_FILE_PRINT), &QAction::triggered, this, [this] {
        if (CMovView* view = ActiveView())
            view->OnFilePrint();
    });
    MakeAction(ID_FILE_PRINT_PREVIEW, QStringLiteral("Print Pre&view"));
    connect(Action(ID_FILE_PRINT_PREVIEW), &QAction::triggered, this, [this] {
        if (CMovView* view = ActiveView())
            view->OnFilePrintPreview();
    });
    MakeAction(ID_FILE_PRINT_SETUP, QStringLiteral("P&rint Setup..."));
    connect(Action(ID_FILE_PRINT_SETUP), &QAction::triggered, this, [this] {
        CPrintSetupDlg dialog(AppPrinter(), this);
        dialog.exec();
    });
    MakeAction(ID_APP_EXIT, QStringLiteral("E&xit\tCtrl+Q"), {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    connect(Action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
}

// Prints the sheet from the curve dock, so the dock is made ready before the print dialog opens.
// The dialog works on the printer that is then printed to; cancelling ends the command without a
// message. PrintPartSheet returns the reason as text, empty on success.
void CMainFrame::OnPrintPartSheet()
{
    if (!CurveDockReady())
        return;
    QPrintDialog dialog(&AppPrinter(), this);
    dialog.setWindowTitle(QStringLiteral("Print Part Sheet"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (const QString why = PrintPartSheet(AppPrinter(), *m_pCurveDock, ActiveDocument()->GetTitle(), QDate::currentDate());
        !why.isEmpty())
        ShowErrorMessage(QStringLiteral("Cannot print the part sheet: %1.").arg(why));
}

// Suggests a file name made from the current part, asks for the path and leaves the writing to
// ExportPartSheet. An empty path means the user cancelled, and nothing is written.
void CMainFrame::OnExportPartSheet()
{
    if (!CurveDockReady())
        return;
    const CMovObj* part = m_pCurveDock->Part();
    // The name is stored as 8-bit text and read as Latin-1. With no current part the suggestion is
    // "part-sheet.pdf".
    QString name = part ? QString::fromLatin1(part->m_strName.c_str()) : QStringLiteral("part");
    // Keeps ASCII letters, digits, '-' and '_' and replaces each other character, so that a part
    // name cannot bring a folder separator into the file name: "A/B 10" becomes "A_B_10". The test
    // against 128 is needed because isLetterOrNumber() also accepts accented letters.
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    const QString suggested = QDir(QDir::homePath()).filePath(name + QStringLiteral("-sheet.pdf"));
    // When promptPartSheetFile is set it answers in place of the file dialog, so the command can
    // run without one.
    QString path = promptPartSheetFile
                       ? promptPartSheetFile(suggested)
                       : QFileDialog::getSaveFileName(this, QStringLiteral("Export Part Sheet as PDF"), suggested,
                                                      QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty())
        return;
    // Compared without regard to case, so "a.PDF" is kept while "a" becomes "a.pdf".
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (const QString why = ExportPartSheet(path); !why.isEmpty())
        ShowErrorMessage(why);
    else
        statusBar()->showMessage(QStringLiteral("Part sheet written to %1").arg(QDir::toNativeSeparators(path)));
}

// These actions exist so that the menu and toolbar can show them; UpdateActionStates switches them
// off each time it runs.
void CMainFrame::CreateEditActions()
{
    // No handler anywhere: always disabled, their keys do nothing.
    MakeAction(ID_EDIT_UNDO, QStringLiteral("&Undo\tCtrl+Z"),
               {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    MakeAction(ID_EDIT_CUT, QStringLiteral("Cu&t\tCtrl+X"),
               {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)})->setIcon(ToolbarIcon(ToolImage::Cut));
    MakeAction(ID_EDIT_COPY, QStringLiteral("&Copy\tCtrl+C"),
               {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)})->setIcon(ToolbarIcon(ToolImage::Copy));
    MakeAction(ID_EDIT_PASTE, QStringLiteral("&Paste\tCtrl+V"),
               {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)})->setIcon(ToolbarIcon(ToolImage::Paste));
    MakeAction(ID_EDIT_SELECT_ALL, QStringLiteral("Select &All\tCtrl+A"));
}

// Both start checked before anything is connected to them; CreateToolBar and CreateStatusBar later
// tie them to the widgets they show and hide.
void CMainFrame::CreateViewActions()
{
    m_pToggleToolBar = MakeAction(ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"));
    m_pToggleToolBar->setCheckable(true);
    m_pToggleToolBar->setChecked(true);
    m_pToggleStatusBar = MakeAction(ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"));
    m_pToggleStatusBar->setCheckable(true);
    m_pToggleStatusBar->setChecked(true);
}

void CMainFrame::CreatePartActions()
{
    auto onDoc = [this](void (CMovDoc::*handler)()) {
        return [this, handler] {
            if (CMovDoc* doc = ActiveDocument())
                (doc->*handler)();
        };
    };
    MakeAction(ID_FIND_PART, QStringLiteral("Fi&nd...\tCtrl+F"), {QKeySequence(Qt::CTRL | Qt::Key_F)});
    connect(Action(ID_FIND_PART), &QAction::triggered, this, onDoc(&CMovDoc::OnFindPart));
    MakeAction(ID_PART_ADD, QStringLiteral("&Add...\tCtrl+D"), {QKeySequence(Qt::CTRL | Qt::Key_D)});
    connect(Action(ID_PART_ADD), &QAction::triggered, this, onDoc(&CMovDoc::OnPartAdd));
    MakeAction(ID_PART_EDIT, QStringLiteral("&Edit..."));
    connect(Action(ID_PART_EDIT), &QAction::triggered, this, onDoc(&CMovDoc::OnPartEdit));
    MakeAction(ID_PART_RATINGS, QStringLiteral("Ra&tings..."));
    connect(Action(ID_PART_RATINGS), &QAction::triggered, this, onDoc(&CMovDoc::OnPartRatings));
    MakeAction(ID_PART_REMOVE, QStringLiteral("Remove"));
    connect(Action(ID_PART_REMOVE), &QAction::triggered, this, onDoc(&CMovDoc::OnPartRemove));
    MakeAction(ID_PART_NEXT, QStringLiteral("N&ext"));
    connect(Action(ID_PART_NEXT), &QAction::triggered, this, onDoc(&CMovDoc::OnPartNext));
    MakeAction(ID_PART_PREVIOUS, QStringLiteral("&Previous"));
    connect(Action(ID_PART_PREVIOUS), &QAction::triggered, this, onDoc(&CMovDoc::OnPartPrevious));
    MakeAction(ID_PART_FIRST, QStringLiteral("&First"));
    connect(Action(ID_PART_FIRST), &QAction::triggered, this, onDoc(&CMovDoc::OnPartFirst));
    MakeAction(ID_PART_LAST, QStringLiteral("&Last"));
    connect(Action(ID_PART_LAST), &QAction::triggered, this, onDoc(&CMovDoc::OnPartLast));
    MakeAction(ID_PART_FIT, QStringLiteral("F&it to Measured Points..."));
    connect(Action(ID_PART_FIT), &QAction::triggered, this, &CMainFrame::OnPartFit);
}

void CMainFrame::CreateWindowActions()
{
    CDocManager& dm = *m_pDocManager;
    MakeAction(ID_WINDOW_NEW, QStringLiteral("&New Window"));
    connect(Action(ID_WINDOW_NEW), &QAction::triggered, this, [&dm] { dm.OnWindowNew(dm.ActiveDocument()); });
    MakeAction(ID_WINDOW_CASCADE, QStringLiteral("&Cascade"));
    connect(Action(ID_WINDOW_CASCADE), &QAction::triggered, m_pArea, &QMdiArea::cascadeSubWindows);
    MakeAction(ID_WINDOW_TILE, QStringLiteral("&Tile"));
    connect(Action(ID_WINDOW_TILE), &QAction::triggered, m_pArea, &QMdiArea::tileSubWindows);
    MakeAction(ID_WINDOW_ARRANGE, QStringLiteral("&Arrange Icons"));
    connect(Action(ID_WINDOW_ARRANGE), &QAction::triggered, this, &CMainFrame::ArrangeIcons);

    // Not in a menu: F6 and Shift+F6 step through the library windows.
    MakeAction(ID_NEXT_PANE, QStringLiteral("Next Window"), {QKeySequence(Qt::Key_F6)});
    // Connected to the MDI area itself, which steps through its own windows and needs no help from
    // the document manager.
    connect(Action(ID_NEXT_PANE), &QAction::triggered, m_pArea, &QMdiArea::activateNextSubWindow);
    MakeAction(ID_PREV_PANE, QStringLiteral("Previous Window"), {QKeySequence(Qt::SHIFT | Qt::Key_F6)});
    connect(Action(ID_PREV_PANE), &QAction::triggered, m_pArea, &QMdiArea::activatePreviousSubWindow);
}

void CMainFrame::CreateHelpActions()
{
    MakeAction(ID_HELP_CONTENTS, QStringLiteral("Contents\tF1"), {QKeySequence(Qt::Key_F1)});
    connect(Action(ID_HELP_CONTENTS), &QAction::triggered, this, [this] {
        // The help and About commands only call hooks that are set from outside the frame; an
        // unset hook makes the command do nothing.
        if (onHelpContents)
            onHelpContents();
    });
    MakeAction(ID_HELP_USING, QStringLiteral("Using Help"));
    connect(Action(ID_HELP_USING), &QAction::triggered, this, [this] {
        if (onHelpUsing)
            onHelpUsing();
    });
    auto about = [this] {
        if (onAppAbout)
            onAppAbout();
    };
    // One command under two names, one per menu state; Action() picks the one shown.
    m_pAboutMov = NewAction(ID_APP_ABOUT, QStringLiteral("&About Mov..."));
    m_pAboutZorvane = NewAction(ID_APP_ABOUT, QStringLiteral("&About Zorvane..."));
    m_pAboutZorvane->setIcon(ToolbarIcon(ToolImage::About));
    m_pAboutMov->setIcon(ToolbarIcon(ToolImage::About));
    connect(m_pAboutMov, &QAction::triggered, this, about);
    connect(m_pAboutZorvane, &QAction::triggered, this, about);
}

// Rebuilds one File menu from scratch. clear() deletes only the entries the menu owns, which are
// the separators, the placeholder and the recent files; the shared actions belong to the frame and
// survive. withDocument adds the commands that need an open library.
void CMainFrame::FillFileMenu(QMenu* menu, bool withDocument)
{
    menu->clear();
    menu->addAction(Action(ID_FILE_NEW));
    menu->addAction(Action(ID_FILE_OPEN));
    if (withDocument) {
        menu->addAction(Action(ID_FILE_CLOSE));
        menu->addAction(Action(ID_FILE_SAVE));
        menu->addAction(Action(ID_FILE_SAVE_AS));
        menu->addSeparator();
        menu->addAction(Action(ID_FILE_EXPORT_KICAD));
        menu->addAction(Action(ID_FILE_EXPORT_LTSPICE));
        menu->addAction(Action(ID_FILE_EXPORT_SIMFORM));
        menu->addSeparator();
        menu->addAction(Action(ID_FILE_PRINT));
        menu->addAction(Action(ID_FILE_PRINT_PREVIEW));
        menu->addAction(Action(ID_FILE_PRINT_PART_SHEET));
        menu->addAction(Action(ID_FILE_EXPORT_PART_SHEET));
    } else {
        menu->addSeparator();
    }
    menu->addAction(Action(ID_FILE_PRINT_SETUP));
    menu->addSeparator();
    const QStringList& recent = m_pDocManager->RecentFiles().Entries();
    // An empty list still shows one disabled entry, which carries the id of the first recent file.
    if (recent.isEmpty()) {
        QAction* placeholder = menu->addAction(QStringLiteral("Recent File"));
        placeholder->setEnabled(false);
        placeholder->setData(ID_FILE_MRU_FILE1);
    }
    for (int i = 0; i < recent.size(); ++i) {
        QString shown = CRecentFileList::Abbreviate(recent[i]);
        // A single '&' would be taken as a mnemonic mark, so it is doubled: a file "R&D.LIB" is
        // then displayed as written.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* entry = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        // The ids of the recent files run on from ID_FILE_MRU_FILE1, so the third entry has that
        // id plus 2, and its prompt is looked up by the same sum.
        entry->setData(ID_FILE_MRU_FILE1 + i);
        entry->setStatusTip(CommandPrompt(ID_FILE_MRU_FILE1 + i));
        // Copied into the handler, since the list may have changed order by the time the entry is
        // chosen.
        const QString path = recent[i];
        connect(entry, &QAction::triggered, this, [this, path] { m_pDocManager->OpenDocumentFile(path); });
    }
    menu->addSeparator();
    menu->addAction(Action(ID_APP_EXIT));
}

void CMainFrame::CreateMenus()
{
    auto* bar = menuBar();
    m_pFile128 = new QMenu(QStringLiteral("&File"), bar);
    m_pFile129 = new QMenu(QStringLiteral("&File"), bar);
    FillFileMenu(m_pFile128, false);
    FillFileMenu(m_pFile129, true);

    auto* view = new QMenu(QStringLiteral("&View"), bar);
    view->addAction(m_pToggleToolBar);
    view->addAction(m_pToggleStatusBar);
    view->addAction(Action(ID_VIEW_CURVE));

    auto* help128 = new QMenu(QStringLiteral("&Help"), bar);
    help128->addAction(m_pAboutMov);

    auto* edit = new QMenu(QStringLiteral("&Edit"), bar);
    edit->addAction(Action(ID_EDIT_UNDO));
    edit->addSeparator();
    edit->addAction(Action(ID_EDIT_CUT));
    edit->addAction(Action(ID_EDIT_COPY));
    edit->addAction(Action(ID_EDIT_PASTE));
    edit->addAction(Action(ID_EDIT_SELECT_ALL));

    auto* search = new QMenu(QStringLiteral("Search"), bar);
    search->addAction(Action(ID_FIND_PART));

    auto* part = new QMenu(QStringLiteral("&Part"), bar);
    part->addAction(Action(ID_PART_ADD));
    part->addAction(Action(ID_PART_EDIT));
    part->addAction(Action(ID_PART_RATINGS));
    part->addAction(Action(ID_PART_REMOVE));
    part->addSeparator();
    part->addAction(Action(ID_PART_NEXT));
    part->addAction(Action(ID_PART_PREVIOUS));
    part->addAction(Action(ID_PART_FIRST));
    part->addAction(Action(ID_PART_LAST));
    part->addSeparator();
    part->addAction(Action(ID_PART_FIT));

    m_pWindow = new QMenu(QStringLiteral("&Window"), bar);
    connect(m_pWindow, &QMenu::aboutToShow, this, &CMainFrame::FillWindowMenu);
    FillWindowMenu();

    auto* help129 = new QMenu(QStringLiteral("&Help"), bar);
    help129->addAction(Action(ID_HELP_CONTENTS));
    help129->addAction(Action(ID_HELP_USING));
    help129->addSeparator();
    help129->addAction(m_pAboutZorvane);

    m_menus128 = {m_pFile128, view, help128};
    m_menus129 = {m_pFile129, edit, view, search, part, m_pWindow, help129};
    for (QMenu* menu : m_menus128 + m_menus129)
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateActionStates);
}

// Lists the library windows in the order they were created, so a window keeps its number while
// others are activated.
void CMainFrame::FillWindowMenu()
{
    m_pWindow->clear();
    m_pWindow->addAction(Action(ID_WINDOW_NEW));
    m_pWindow->addAction(Action(ID_WINDOW_CASCADE));
    m_pWindow->addAction(Action(ID_WINDOW_TILE));
    m_pWindow->addAction(Action(ID_WINDOW_ARRANGE));
    const QList<QMdiSubWindow*> windows = m_pArea->subWindowList(QMdiArea::CreationOrder);
    if (!windows.isEmpty())
        m_pWindow->addSeparator();
    int n = 0;
    for (QMdiSubWindow* sub : windows) {
        QString title = sub->windowTitle();
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Only 1 to 9 work as one-key mnemonics, so from the tenth window on the number has no
        // '&'.
        QAction* entry = m_pWindow->addAction(n < 9 ? QStringLiteral("&%1 %2").arg(n + 1).arg(title)
                                                    : QStringLiteral("%1 %2").arg(n + 1).arg(title));
        ++n;
        entry->setCheckable(true);
        entry->setChecked(sub == m_pArea->currentSubWindow());
        entry->setStatusTip(QStringLiteral("Activate this window"));
        // The window may be closed while its entry still exists. The guarded pointer turns null
        // then, and the handler does nothing.
        QPointer<QMdiSubWindow> target(sub);
        connect(entry, &QAction::triggered, this, [this, target] {
            if (target) {
                // Restored first, because activating a minimised window alone would leave it
                // minimised.
                if (target->isMinimized())
                    target->showNormal();
                m_pArea->setActiveSubWindow(target);
            }
        });
    }
}

void CMainFrame::CreateToolBar()
{
    m_wndToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    // Qt identifies toolbars by object name when it saves or restores a window's layout.
    m_wndToolBar->setObjectName(QStringLiteral("toolbar"));
    m_wndToolBar->setIconSize(QSize(16, 16));
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_wndToolBar->addAction(Action(ID_FILE_NEW));
    m_wndToolBar->addAction(Action(ID_FILE_OPEN));
    m_wndToolBar->addAction(Action(ID_FILE_SAVE));
    m_wndToolBar->addSeparator();
    m_wndToolBar->addAction(Action(ID_EDIT_CUT));
    m_wndToolBar->addAction(Action(ID_EDIT_COPY));
    m_wndToolBar->addAction(Action(ID_EDIT_PASTE));
    m_wndToolBar->addSeparator();
    m_wndToolBar->addAction(Action(ID_FILE_PRINT));
    m_wndToolBar->addAction(m_pAboutZorvane);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    // The link runs both ways: the menu item shows or hides the bar, and the handler below updates
    // the item when the bar was hidden by other means, such as its context menu.
    connect(m_pToggleToolBar, &QAction::toggled, m_wndToolBar, &QWidget::setVisible);
    // Minimising or hiding the frame also makes the bar invisible. Without the test that would
    // clear the user's choice, and the bar would stay away when the frame returns.
    connect(m_wndToolBar, &QToolBar::visibilityChanged, m_pToggleToolBar, [this](bool visible) {
        if (!isMinimized() && isVisible())
            m_pToggleToolBar->setChecked(visible);
    });
}

// Each pane keeps its word in the "indicator" property, because the label's text is emptied while
// the key is off. All are made wide enough for "SCRL", so the bar does not shift as the words come
// and go.
void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    const char* const names[] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QLabel(bar);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 10);
        pane->setProperty("indicator", QString::fromLatin1(names[i]));
        bar->addPermanentWidget(pane);
        m_pIndicators[i] = pane;
    }
    bar->showMessage(kReady);
    connect(m_pToggleStatusBar, &QAction::toggled, bar, &QWidget::setVisible);
    // The key locks are polled four times a second, but only if they can be read at all; otherwise
    // no timer is started and the panes stay blank.
    if (QueryKeyLocks()) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
        poll->start(250);
        UpdateIndicators();
    }
}

// The dock supplies its own show/hide action, so it is not made by MakeAction. It is given the
// same id, prompt and tip here and filed in the table by hand, which lets the View menu and
// CurveDockReady find it through Action().
void CMainFrame::CreateCurveDock()
{
    m_pCurveDock = new CCurveDock(this);
    addDockWidget(Qt::RightDockWidgetArea, m_pCurveDock);
    QAction* toggle = m_pCurveDock->toggleViewAction();
    toggle->setText(QStringLiteral("&V/I Curve\tF9"));
    toggle->setShortcut(QKeySequence(Qt::Key_F9));
    // On the window, so the key works while a library window has the focus.
    addAction(toggle);
    toggle->setData(ID_VIEW_CURVE);
    toggle->setStatusTip(CommandPrompt(ID_VIEW_CURVE));
    toggle->setToolTip(CommandTip(ID_VIEW_CURVE));
    m_actions[ID_VIEW_CURVE] = toggle;
    // Made last, as it works with the finished dock; the destructor drops it before anything else.
    m_pCurveLink = std::make_unique<CCurveLink>(*this, *m_pCurveDock);
}

// Sets the dock's first state and gives the frame a size to match. The dock's width is set after
// the frame's, since resizeDocks() shares out the space the frame has at that moment.
void CMainFrame::ShowCurveDock(bool shown)
{
    m_pCurveLink->SetInitialVisibility(shown);
    // Room for the library windows and the dock side by side.
    FitToScreen(shown ? CCurveLink::kFrameWithDock : QSize(720, 540));
    if (shown)
        resizeDocks({m_pCurveDock}, {CCurveLink::kDockWidth}, Qt::Horizontal);
}

// Tells whether the frame can hold the dock beside the libraries. An available height of 600
// leaves 540 and passes, while 570 leaves 513 and fails the limit of 520. An unknown screen counts
// as large enough.
bool CMainFrame::RoomForCurveDock() const
{
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return true;
    // What FitToScreen leaves: 90 % of the area, against the dock's width beside a usable
    // library area.
    const QSize area = shown->availableGeometry().size() * 9 / 10;
    return area.width() >= CCurveLink::kDockWidth + 460 && area.height() >= 520;
}

// The user's choice, also while the window is hidden or the dock is about to change.
bool CMainFrame::CurveDockShown() const { return m_pCurveDock->toggleViewAction()->isChecked(); }

QLabel* CMainFrame::IndicatorPane(int index) const { return m_pIndicators[index]; }

QString CMainFrame::StatusText() const { return statusBar()->currentMessage(); }

// If the locks cannot be read, each value is false and the panes go blank.
void CMainFrame::UpdateIndicators()
{
    const std::optional<KeyLocks> locks = QueryKeyLocks();
    const bool on[3] = {locks && locks->caps, locks && locks->num, locks && locks->scroll};
    for (int i = 0; i < 3; ++i)
        m_pIndicators[i]->setText(on[i] ? m_pIndicators[i]->property("indicator").toString() : QString());
}

bool CMainFrame::focusNextPrevChild(bool next)
{
    // Qt's own chain reaches the library windows in the order they were made, and focusing
    // one that is not the active one would activate it.
    return FocusNextTabStop(*this, next) || QMainWindow::focusNextPrevChild(next);
}

// Takes over status tips so that a highlighted command shows its prompt and the bar returns to its
// ready text afterwards. Returning true keeps QMainWindow from handling the tip a second time.
bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (tip.isEmpty()) {
            // A command without a prompt shows none while its item is highlighted;
            // once the menus are closed the bar says "Ready" again.
            statusBar()->clearMessage();
            // Delayed until the event loop runs again, because moving between two menu items also
            // sends an empty tip. By then an open menu or a message set in the meantime can be
            // seen, and either one is left alone.
            QTimer::singleShot(0, this, [this] {
                if (!QApplication::activePopupWidget() && statusBar()->currentMessage().isEmpty())
                    statusBar()->showMessage(kReady);
            });
        } else {
            statusBar()->showMessage(tip);
        }
        return true;
    }
    // UpdateTitle sets the title and so causes this event again; the chain ends there because it
    // does not set a title that already matches.
    if (event->type() == QEvent::WindowTitleChange)
        // The MDI area rewrites the title when a child is maximised; ours wins.
        QTimer::singleShot(0, this, &CMainFrame::UpdateTitle);
    return QMainWindow::event(event);
}

// Swaps the menu bar between the sets with and without a library window. It returns early if the
// set is unchanged, so switching between libraries does not rebuild the bar; m_bMenusBuilt keeps
// that shortcut from skipping the very first build. Clearing the bar does not delete the menus.
void CMainFrame::UpdateMenus()
{
    const bool withDocument = m_pArea->currentSubWindow() != nullptr;
    if (m_bMenusBuilt && withDocument == m_bDocumentMenu)
        return;
    m_bMenusBuilt = true;
    m_bDocumentMenu = withDocument;
    menuBar()->clear();
    for (QMenu* menu : withDocument ? m_menus129 : m_menus128)
        menuBar()->addMenu(menu);
}

void CMainFrame::UpdateTitle()
{
    QMdiSubWindow* child = m_pArea->currentSubWindow();
    QString title = kAppTitle;
    // A "*" after the library's name while it has unsaved changes, as Qt's windowModified
    // shows it; written out, so that the title read back is the title shown.
    const CMovDoc* doc = ActiveDocument();
    const QString modified = doc && doc->IsModified() ? QStringLiteral("*") : QString();
    if (child)
        title += (child->isMaximized() ? QStringLiteral(" - [%1%2]") : QStringLiteral(" - %1%2")).arg(child->windowTitle(), modified);
    if (windowTitle() != title)
        setWindowTitle(title);
}

void CMainFrame::UpdateActionStates()
{
    CMovDoc* doc = ActiveDocument();
    const bool hasDoc = doc != nullptr;
    const bool hasParts = doc && doc->OnUpdateNeedsParts();
    for (int id : {ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW, ID_PART_ADD,
                   ID_WINDOW_NEW, ID_WINDOW_CASCADE, ID_WINDOW_TILE, ID_WINDOW_ARRANGE})
        Action(id)->setEnabled(hasDoc);
    for (int id : {ID_FILE_EXPORT_KICAD, ID_FILE_EXPORT_LTSPICE, ID_FILE_EXPORT_SIMFORM, ID_FILE_PRINT_PART_SHEET,
                   ID_FILE_EXPORT_PART_SHEET})
        Action(id)->setEnabled(hasDoc);
    for (int id : {ID_PART_EDIT, ID_PART_RATINGS, ID_PART_REMOVE, ID_PART_NEXT, ID_PART_PREVIOUS, ID_PART_FIRST, ID_PART_LAST,
                   ID_FIND_PART, ID_PART_FIT})
        Action(id)->setEnabled(hasParts);
    for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_SELECT_ALL})
        Action(id)->setEnabled(false);
    m_pToggleToolBar->setChecked(m_wndToolBar->isVisibleTo(this));
    m_pToggleStatusBar->setChecked(statusBar()->isVisibleTo(this));
}

void CMainFrame::WatchDocuments()
{
    for (CDocument* doc : m_pDocManager->Documents()) {
        connect(doc, &CDocument::contentsChanged, this, &CMainFrame::UpdateActionStates, Qt::UniqueConnection);
        connect(doc, &CDocument::titleChanged, this, &CMainFrame::UpdateTitle, Qt::UniqueConnection);
        connect(doc, &CDocument::modifiedChanged, this, &CMainFrame::UpdateTitle, Qt::UniqueConnection);
    }
    // Child titles change when a second window of a library opens or closes.
    for (QMdiSubWindow* sub : m_pArea->subWindowList()) {
        connect(sub, &QWidget::windowTitleChanged, this, &CMainFrame::UpdateTitle, Qt::UniqueConnection);
        connect(sub, &QMdiSubWindow::windowStateChanged, this, &CMainFrame::UpdateTitle, Qt::UniqueConnection);
    }
}

// Places minimised windows along the bottom edge of the viewport in creation order and leaves the
// others where they are. Each window's own width sets where the next one begins.
void CMainFrame::ArrangeIcons()
{
    int x = 0;
    for (QMdiSubWindow* sub : m_pArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized())
            continue;
        const QSize size = sub->size();
        if (x + size.width() > m_pArea->viewport()->width() && x > 0)
            x = 0;
        sub->move(x, m_pArea->viewport()->height() - size.height());
        x += size.width();
    }
}

void CMainFrame::BringToFront()
{
    // Only the minimised bit is cleared, so a window that was maximised before comes back
    // maximised.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!m_pDocManager->SaveAllModified()) {
        event->ignore();
        return;
    }
    if (onClosing)
        onClosing();
    m_pDocManager->CloseAllDocuments();
    event->accept();
}

// One local file among the dragged items is enough to accept the drag. The file's type is not
// checked here, and dropEvent picks out the local files again.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    // Collected as plain strings now, because the event and its data are gone by the time the
    // timer below fires.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    // Opened after the drop has finished, so an error box does not hold up the source.
    QTimer::singleShot(0, this, [this, paths] {
        activateWindow();
        for (const QString& path : paths)
            m_pDocManager->OpenDocumentFile(path);
    });
}

// Prepares the dock for a part sheet and returns false if no library is active. A hidden dock is
// opened through its own toggle, so the menu's check mark follows, and it stays open afterwards.
bool CMainFrame::CurveDockReady()
{
    if (!ActiveDocument())
        return false;
    // The sheet is drawn from the window: it must show the current part, laid out.
    if (!m_pCurveDock->isVisible())
        Action(ID_VIEW_CURVE)->trigger();
    // Lets the pending show and layout events run, without which a dock opened just now would not
    // yet have its final size.
    QCoreApplication::processEvents();
    return true;
}

// Writes the sheet without asking anything, and makes the dock ready itself, so it can be called
// directly and not only from the menu command. Returns an empty string on success, otherwise a
// complete message for the user.
QString CMainFrame::ExportPartSheet(const QString& path)
{
    if (!CurveDockReady())
        return QStringLiteral("No library is open.");
    if (const QString why = SavePartSheetPdf(path, *m_pCurveDock, ActiveDocument()->GetTitle(), QDate::currentDate());
        !why.isEmpty())
        return FileErrorMessage(QStringLiteral("Cannot export the part sheet to"), path, why);
    return {};
}
