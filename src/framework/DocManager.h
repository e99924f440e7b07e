#pragma once

#include "Document.h"
#include "RecentFileList.h"
#include "ScrollView.h"

#include <QIcon>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class CDocument;
class CDocManager;
class CScrollView;
class QMdiArea;

// Ties a document class to its view and names the type in titles and file dialogs.
struct CDocTemplate {
    QString docName;     // new documents are titled docName1, docName2, ...
    QString filterName;  // the file dialogs' type line
    QString filterExt;   // added by Save As to a name without an extension
    std::function<std::unique_ptr<CDocument>()> createDocument;
    std::function<CScrollView*(CDocument&)> createView;
    QIcon childIcon;
};

// Moves the keyboard focus to the main window's next (or previous) Tab stop, every document
// window counting as one stop: the active window's view. False when there is none.
bool FocusNextTabStop(QWidget& window, bool next);

// One window of a document inside the MDI area.
class CMDIChildWnd : public QMdiSubWindow {
    Q_OBJECT
public:
    CMDIChildWnd(CDocManager& manager, CDocument& doc, CScrollView* view);
    CDocument* GetDocument() const { return m_pDocument; }
    CScrollView* GetView() const { return m_pView; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    CDocManager& m_manager;
    QPointer<CDocument> m_pDocument;
    QPointer<CScrollView> m_pView;
};

// New, Open, Save, Save As, Close and Exit for the documents of one template, each
// shown in windows of a QMdiArea.
class CDocManager : public QObject {
    Q_OBJECT
public:
    CDocManager(QMdiArea& area, CDocTemplate tmpl);
    ~CDocManager() override;

    CRecentFileList& RecentFiles() { return m_recent; }
    const CDocTemplate& Template() const { return m_template; }

    CDocument* OnFileNew();
    void OnFileOpen();
    // Null when the open failed (the user has been told why). A document already open
    // is brought to the front instead.
    CDocument* OpenDocumentFile(const QString& path);
    bool OnFileSave(CDocument* doc);
    bool OnFileSaveAs(CDocument* doc);
    void OnFileClose(CDocument* doc);
    void OnWindowNew(CDocument* doc);

    // Asks "Save changes to %1?" for each modified document; false when cancelled.
    bool SaveAllModified();
    // Closes every window without asking.
    void CloseAllDocuments();
    // Yes saves (false if that fails), No discards, Cancel gives false.
    bool SaveModified(CDocument* doc);

    CDocument* ActiveDocument() const;
    CMDIChildWnd* ActiveChild() const;
    std::vector<CDocument*> Documents() const;
    CDocument* FindOpenDocument(const QString& path) const;

    // A library window alone in the area fills it until the user moves or sizes it.
    void FitLoneChild();
    // Once the area is on screen: sizes the windows made before, filling or cascaded.
    void SizeNewChildren();

    // Asks for a file name; empty when cancelled. Replaceable for tests.
    std::function<QString(bool open, const QString& suggested)> promptFileName;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void recentFilesChanged();
    void documentsChanged();
    // Its last window has closed; the document is still whole.
    void documentClosing(CDocument* doc);
    void statusMessage(const QString& text);

private:
    friend class CMDIChildWnd;
    CMDIChildWnd* CreateChild(CDocument& doc);
    // The child is closing; false keeps it open.
    bool CanCloseChild(CMDIChildWnd& child);
    void ChildClosed(CMDIChildWnd& child);
    void UpdateChildTitles(CDocument& doc);
    // A window after the first: a cascade's share, at the cascade's next step.
    void PlaceInCascade(QMdiSubWindow& child);
    // What a window after the first gets: three quarters of the area.
    static QSize CascadeSize(QSize area);
    QString DefaultPrompt(bool open, const QString& suggested) const;
    QString FilterWithDefaultExt(const QString& name) const;

    QMdiArea& m_area;
    CDocTemplate m_template;
    CRecentFileList m_recent;
    std::vector<std::unique_ptr<CDocument>> m_documents;
    int m_nUntitledCount = 0;
    // The geometry FitLoneChild gave; the window follows the area while it keeps it.
    QPointer<QMdiSubWindow> m_pFitted;
    QRect m_fittedGeometry;
    bool m_bClosingWithoutAsking = false;
};
