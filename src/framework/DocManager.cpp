#include "DocManager.h"

#include "AppHooks.h"
#include "Document.h"
#include "Messages.h"
#include "ScrollView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QStyle>
#include <algorithm>

namespace {
// Set on a window made before the area was shown.
constexpr const char* kUnsized = "movUnsized";
}

CMDIChildWnd::CMDIChildWnd(CDocManager& manager, CDocument& doc, CScrollView* view)
    : m_manager(manager), m_pDocument(&doc), m_pView(view)
{
    // Closing really destroys the window, but through the event loop, so loops that close windows
    // can still use their pointers until they return.
    setAttribute(Qt::WA_DeleteOnClose);
    setWidget(view);
}

bool CMDIChildWnd::focusNextPrevChild(bool next)
{
    // A sub-window keeps Tab among its own widgets, and the view is its only one: the
    // keyboard could never leave it for the main window's docks.
    QWidget* from = QApplication::focusWidget();
    if (from && isAncestorOf(from) && FocusNextTabStop(*window(), next))
        return true;
    return QMdiSubWindow::focusNextPrevChild(next);
}

bool FocusNextTabStop(QWidget& window, bool next)
{
    QWidget* from = QApplication::focusWidget();
    if (!from || from->window() != &window)
        return false;
    const auto childOf = [](QWidget* w) -> QMdiSubWindow* {
        for (; w; w = w->parentWidget())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
                return sub;
        return nullptr;
    };
    const auto isStop = [&](const QWidget* w) {
        return w->window() == &window && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() &&
               w->isVisible() && w->isEnabled();
    };
    // The document windows are one stop, the active one's view: they come in the focus chain
    // in the order they were made, and focusing another would make it the active one. From
    // the view, Tab goes on to the next stop outside every document window (F6 steps between
    // those).
    const bool fromChild = childOf(from) != nullptr;
    for (QWidget* w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (!isStop(w))
            continue;
        QMdiSubWindow* sub = childOf(w);
        if (!sub) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        if (fromChild || !sub->mdiArea())
            continue;
        QMdiSubWindow* active = sub->mdiArea()->activeSubWindow();
        QWidget* view = active ? active->widget() : nullptr;
        if (view && view->isVisible() && view->isEnabled()) {
            view->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void CMDIChildWnd::closeEvent(QCloseEvent* event)
{
    // An ignored event keeps the window open. The bookkeeping in ChildClosed runs only after
    // consent, because it may already give up the document.
    if (!m_manager.CanCloseChild(*this)) {
        event->ignore();
        return;
    }
    m_manager.ChildClosed(*this);
    QMdiSubWindow::closeEvent(event);
}

CDocManager::CDocManager(QMdiArea& area, CDocTemplate tmpl) : m_area(area), m_template(std::move(tmpl))
{
    m_area.viewport()->installEventFilter(this);
}

bool CDocManager::eventFilter(QObject* watched, QEvent* event)
{
    // The lone window follows the area only while it still has the geometry FitLoneChild gave it.
    // Fitted to 800 x 600, it grows with the area to 1000 x 700; once the user has moved or
    // resized it, it is left alone.
    if (watched == m_area.viewport() && event->type() == QEvent::Resize && m_pFitted &&
        m_pFitted->geometry() == m_fittedGeometry)
        FitLoneChild();
    return QObject::eventFilter(watched, event);
}

void CDocManager::SizeNewChildren()
{
    bool any = false;
    for (QMdiSubWindow* sub : m_area.subWindowList())
        if (sub->property(kUnsized).toBool()) {
            // An invalid QVariant removes the property, so a second call finds nothing marked and
            // leaves the user's arrangement as it is.
            sub->setProperty(kUnsized, QVariant());
            any = true;
        }
    if (!any)
        return;
    if (m_area.subWindowList().size() == 1) {
        FitLoneChild();
        return;
    }
    // Several named at start-up: cascaded in the order opened, each a cascade's share of
    // the area (Qt's own cascade sizes them to their contents, which is tiny here).
    const QList<QMdiSubWindow*> windows = m_area.subWindowList(QMdiArea::CreationOrder);
    const QSize area = m_area.viewport()->size();
    const QSize size = CascadeSize(area);
    const int step = windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front());
    int n = 0;
    for (QMdiSubWindow* sub : windows) {
        QPoint at(n * step, n * step);
        // With an area of 800 x 600 and a title bar of 24, windows are 600 x 450 and the offsets 0
        // to 6 fit; the eighth window would end at 618 of 600 in height, so it starts again at the
        // top left.
        if (at.x() + size.width() > area.width() || at.y() + size.height() > area.height()) {
            n = 0;
            at = QPoint(0, 0);
        }
        sub->setGeometry(QRect(at, size));
        ++n;
    }
    if (QMdiSubWindow* active = m_area.currentSubWindow())
        active->raise();
}

void CDocManager::PlaceInCascade(QMdiSubWindow& child)
{
    // The next step of a cascade from the top left, after the other windows that are open
    // (Qt would put it where it finds room, often at the bottom right with its title cut);
    // back to the top left where the next step would leave the area.
    const QSize area = m_area.viewport()->size();
    const QSize size = CascadeSize(area);
    const int step = child.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &child);
    int n = 0;
    // CreateChild has already added the child to the area, so it must not count itself.
    for (QMdiSubWindow* sub : m_area.subWindowList())
        if (sub != &child && !sub->isMinimized() && !sub->isMaximized())
            ++n;
    // The number of steps that fit, at least 1 so that the modulo below is valid. Area 800 x 600,
    // windows 600 x 450 and step 24 give min(8, 6) + 1 = 7 places, so with seven windows open the
    // next goes back to place 0.
    const int fits = step > 0 ? std::max(1, std::min((area.width() - size.width()) / step, (area.height() - size.height()) / step) + 1) : 1;
    const int k = n % fits;
    child.setGeometry(QRect(QPoint(k * step, k * step), size));
}

QSize CDocManager::CascadeSize(QSize area)
{
    // Three quarters of the area, but not below 320 x 200 unless the area itself is smaller. A
    // width of 400 gives 320 rather than 300, and a width of 300 gives 300, so the result does not
    // exceed the area.
    return {std::max(area.width() * 3 / 4, std::min(area.width(), 320)),
            std::max(area.height() * 3 / 4, std::min(area.height(), 200))};
}

void CDocManager::FitLoneChild()
{
    const QList<QMdiSubWindow*> windows = m_area.subWindowList();
    // Cleared first, so that each early return below also stops eventFilter from refitting a
    // window.
    m_pFitted = nullptr;
    if (windows.size() != 1 || windows[0]->isMaximized() || windows[0]->isMinimized())
        return;
    const QSize area = m_area.viewport()->size();
    if (area.width() < 100 || area.height() < 60)
        return;  // not laid out yet
    m_fittedGeometry = QRect(QPoint(0, 0), area);
    windows[0]->setGeometry(m_fittedGeometry);
    m_pFitted = windows[0];
}

CDocManager::~CDocManager()
{
    // The documents get their OnCloseDocument here, while m_documents still owns them, and no
    // question is asked about unsaved changes.
    m_bClosingWithoutAsking = true;
    for (auto& doc : m_documents)
        doc->OnCloseDocument();
}

CDocument* CDocManager::OnFileNew()
{
    auto doc = m_template.createDocument();
    // The number is used up even if OnNewDocument then fails, so untitled names may skip one.
    doc->SetTitle(m_template.docName + QString::number(++m_nUntitledCount));
    if (!doc->OnNewDocument())
        return nullptr;
    CDocument* raw = doc.get();
    // Stored before CreateChild, which already emits documentsChanged through UpdateChildTitles; a
    // listener calling Documents then finds the new document.
    m_documents.push_back(std::move(doc));
    CreateChild(*raw);
    emit documentsChanged();
    return raw;
}

void CDocManager::OnFileOpen()
{
    const QString path = promptFileName ? promptFileName(true, {}) : DefaultPrompt(true, {});
    if (!path.isEmpty())
        OpenDocumentFile(path);
}

CDocument* CDocManager::FindOpenDocument(const QString& path) const
{
    const QFileInfo wanted(path);
    // The canonical path resolves symbolic links, so a file opened through a link is recognised as
    // the same one. It is empty for a file that does not exist, as with a new Save As name, and
    // then absolute paths are compared.
    const QString canonical = wanted.canonicalFilePath();
    for (const auto& doc : m_documents) {
        if (doc->GetPathName().isEmpty())
            continue;
        const QFileInfo have(doc->GetPathName());
        if (!canonical.isEmpty() ? have.canonicalFilePath() == canonical
                                 : have.absoluteFilePath() == wanted.absoluteFilePath())
            return doc.get();
    }
    return nullptr;
}

CDocument* CDocManager::OpenDocumentFile(const QString& path)
{
    // A file has one document at most: opening it again activates the first window found for it.
    if (CDocument* open = FindOpenDocument(path)) {
        for (QMdiSubWindow* sub : m_area.subWindowList())
            if (auto* child = qobject_cast<CMDIChildWnd*>(sub); child && child->GetDocument() == open) {
                m_area.setActiveSubWindow(child);
                break;
            }
        m_recent.Add(open->GetPathName());
        emit recentFilesChanged();
        return open;
    }
    auto doc = m_template.createDocument();
    doc->SetPathName(path);
    if (!doc->OnOpenDocument(path)) {
        // The document has not entered m_documents yet, so it is closed here and destroyed on
        // return; a file that fails to open also leaves the recent list.
        doc->OnCloseDocument();
        m_recent.Remove(path);
        emit recentFilesChanged();
        return nullptr;
    }
    CDocument* raw = doc.get();
    m_documents.push_back(std::move(doc));
    CreateChild(*raw);
    m_recent.Add(raw->GetPathName());
    emit recentFilesChanged();
    emit documentsChanged();
    if (const QString note = raw->OpenStatusText(); !note.isEmpty())
        emit statusMessage(note);
    return raw;
}

bool CDocManager::OnFileSave(CDocument* doc)
{
    if (!doc)
        return false;
    if (doc->GetPathName().isEmpty())
        return OnFileSaveAs(doc);
    if (!doc->OnSaveDocument(doc->GetPathName()))
        return false;
    if (const QString note = doc->SaveStatusText(); !note.isEmpty())
        emit statusMessage(note);
    return true;
}

QString CDocManager::FilterWithDefaultExt(const QString& name) const
{
    // With .abc as the default extension, "plot" and "plot." both become plot.abc, while
    // "plot.txt" and "v1.2" stay, since the text after their last dot counts as an extension.
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    // "NAME." asks for no extension of its own: it gets the default one, not a second dot.
    if (name.endsWith(QLatin1Char('.')) && m_template.filterExt.startsWith(QLatin1Char('.')))
        return name + m_template.filterExt.mid(1);
    return name + m_template.filterExt;
}

bool CDocManager::OnFileSaveAs(CDocument* doc)
{
    if (!doc)
        return false;
    const QString suggested =
        doc->GetPathName().isEmpty() ? FilterWithDefaultExt(doc->GetTitle()) : doc->GetPathName();
    QString path = suggested;
    while (true) {
        path = promptFileName ? promptFileName(false, path) : DefaultPrompt(false, path);
        if (path.isEmpty())
            return false;
        path = FilterWithDefaultExt(path);
        // Two windows on one file would overwrite each other's saves. Said before any
        // "replace?", which could only be followed by a refusal.
        if (CDocument* other = FindOpenDocument(path); other && other != doc) {
            ShowErrorMessage(QStringLiteral("Cannot save %1:\nThe file is open in another window; close it first.")
                                 .arg(QDir::toNativeSeparators(path)));
            return false;
        }
        // Our own file dialog leaves this question to us; a replaced prompt has asked it.
        if (promptFileName || !QFileInfo::exists(path) ||
            AskYesNo(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path))))
            break;
    }
    if (!doc->OnSaveDocument(path))
        return false;
    doc->SetPathName(path);
    UpdateChildTitles(*doc);
    m_recent.Add(doc->GetPathName());
    emit recentFilesChanged();
    if (const QString note = doc->SaveStatusText(); !note.isEmpty())
        emit statusMessage(note);
    return true;
}

void CDocManager::OnFileClose(CDocument* doc)
{
    // Asks once for the whole document, after which its windows close silently.
    if (!doc || !SaveModified(doc))
        return;
    const bool previous = m_bClosingWithoutAsking;
    m_bClosingWithoutAsking = true;
    for (QMdiSubWindow* sub : m_area.subWindowList())
        if (auto* child = qobject_cast<CMDIChildWnd*>(sub); child && child->GetDocument() == doc)
            child->close();
    // Restored rather than set to false, so a call made while an outer close is running does not
    // turn the questions back on.
    m_bClosingWithoutAsking = previous;
}

void CDocManager::OnWindowNew(CDocument* doc)
{
    if (!doc)
        return;
    CreateChild(*doc);
}

bool CDocManager::SaveAllModified()
{
    // Stops at the first refusal; documents saved before it stay saved. Answering No does not
    // clear the modified state, so closing afterwards without CloseAllDocuments would ask again.
    for (CDocument* doc : Documents())
        if (!SaveModified(doc))
            return false;
    return true;
}

// Drops unsaved changes without a question, so call SaveAllModified first and go on only if it
// returned true.
void CDocManager::CloseAllDocuments()
{
    const bool previous = m_bClosingWithoutAsking;
    m_bClosingWithoutAsking = true;
    for (QMdiSubWindow* sub : m_area.subWindowList())
        sub->close();
    m_bClosingWithoutAsking = previous;
}

// True means the document may be closed: it was unmodified, has been saved, or the user gave up
// the changes. Yes followed by a failed save gives false.
bool CDocManager::SaveModified(CDocument* doc)
{
    if (!doc->IsModified())
        return true;
    switch (AskSaveChanges(doc->GetTitle())) {
    case SaveAnswer::Yes:
        return OnFileSave(doc);
    case SaveAnswer::No:
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

CMDIChildWnd* CDocManager::ActiveChild() const
{
    // currentSubWindow, unlike activeSubWindow, still gives the window while the application
    // itself is inactive. The result is null when no window is open.
    return qobject_cast<CMDIChildWnd*>(m_area.currentSubWindow());
}

CDocument* CDocManager::ActiveDocument() const
{
    const CMDIChildWnd* child = ActiveChild();
    return child ? child->GetDocument() : nullptr;
}

std::vector<CDocument*> CDocManager::Documents() const
{
    std::vector<CDocument*> docs;
    for (const auto& doc : m_documents)
        docs.push_back(doc.get());
    return docs;
}

CMDIChildWnd* CDocManager::CreateChild(CDocument& doc)
{
    CScrollView* view = m_template.createView(doc);
    auto* child = new CMDIChildWnd(*this, doc, view);
    if (!m_template.childIcon.isNull())
        child->setWindowIcon(m_template.childIcon);
    m_area.addSubWindow(child);
    // The child is the connection's context, so the connection ends when the window is destroyed.
    connect(&doc, &CDocument::titleChanged, child, [this, &doc] { UpdateChildTitles(doc); });
    UpdateChildTitles(doc);
    child->show();
    // A useful first size: the whole area for the first window, a cascade's share for
    // the ones after it; before the area is on screen it has no size to go by.
    if (!m_area.isVisible()) {
        // SizeNewChildren looks for this mark later.
        child->setProperty(kUnsized, true);
    } else if (m_area.subWindowList().size() == 1) {
        FitLoneChild();
    } else {
        // The first window keeps its geometry but stops following the area once it has company.
        m_pFitted = nullptr;
        PlaceInCascade(*child);
    }
    view->OnInitialUpdate();
    view->setFocus();
    return child;
}

bool CDocManager::CanCloseChild(CMDIChildWnd& child)
{
    CDocument* doc = child.GetDocument();
    // While another view remains, the document stays open and nothing can be lost, so only its
    // last window asks.
    if (!doc || m_bClosingWithoutAsking || doc->Views().size() > 1)
        return true;
    return SaveModified(doc);
}

void CDocManager::ChildClosed(CMDIChildWnd& child)
{
    CDocument* doc = child.GetDocument();
    if (!doc)
        return;
    if (CScrollView* view = child.GetView())
        doc->RemoveView(view);
    if (!doc->Views().empty()) {
        UpdateChildTitles(*doc);
        return;
    }
    emit documentClosing(doc);
    doc->OnCloseDocument();
    const auto it = std::find_if(m_documents.begin(), m_documents.end(),
                                 [doc](const auto& d) { return d.get() == doc; });
    if (it != m_documents.end()) {
        // Views may still point at it until the event loop deletes them.
        it->release()->deleteLater();
        m_documents.erase(it);
    }
    emit documentsChanged();
}

void CDocManager::UpdateChildTitles(CDocument& doc)
{
    std::vector<CMDIChildWnd*> children;
    // Creation order keeps the numbers independent of which window is active. A window being
    // closed is still listed by the area but its view is gone from the document, so it is skipped;
    // when one of two closes, "name:2" becomes plain "name".
    for (QMdiSubWindow* sub : m_area.subWindowList(QMdiArea::CreationOrder))
        if (auto* child = qobject_cast<CMDIChildWnd*>(sub); child && child->GetDocument() == &doc &&
                                                           child->GetView() &&
                                                           std::find(doc.Views().begin(), doc.Views().end(),
                                                                     child->GetView()) != doc.Views().end())
            children.push_back(child);
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->setWindowTitle(children.size() == 1 ? doc.GetTitle()
                                                         : QStringLiteral("%1:%2").arg(doc.GetTitle()).arg(i + 1));
    emit documentsChanged();
}

QString CDocManager::DefaultPrompt(bool open, const QString& suggested) const
{
    QFileDialog dialog(AppMainWindow(), open ? QStringLiteral("Open") : QStringLiteral("Save As"));
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters({m_template.filterName, QStringLiteral("All Files (*)")});
    if (!open) {
        // mid(1) drops the leading dot of the extension.
        dialog.setDefaultSuffix(m_template.filterExt.mid(1));
        // Asked by Save As once it knows the file is not open in another window.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!suggested.isEmpty())
            dialog.selectFile(suggested);
    }
    // An empty result means cancelled, and both callers then stop without touching a file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
