#include "CurveLink.h"

#include "CurveDock.h"
#include "DocManager.h"
#include "MainFrame.h"
#include "MovDataDlg.h"
#include "MovDoc.h"
#include "SurgeTab.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int kMinimumWidth = 360;
constexpr int kGap = 4;

QRect AvailableScreen(const QWidget& w)
{
    const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
}  // namespace

CCurveLink::CCurveLink(CMainFrame& frame, CCurveDock& dock) : m_frame(frame), m_dock(dock)
{
    connect(frame.MdiArea(), &QMdiArea::subWindowActivated, this, &CCurveLink::Refresh);
    CDocManager& docs = frame.DocManager();
    connect(&docs, &CDocManager::documentsChanged, this, [this, &docs] {
        // Every repaint request of a library may have moved or changed its current part.
        for (CDocument* doc : docs.Documents())
            connect(doc, &CDocument::contentsChanged, this, &CCurveLink::Refresh, Qt::UniqueConnection);
        Refresh();
    });
    // A circuit file on the Surge tab may use the active library's other parts by name.
    dock.SurgeTab()->libraryParts = [this] {
        std::vector<CMovObj> parts;
        if (const CMovDoc* doc = m_frame.ActiveDocument())
            for (const auto& part : doc->GetPartList())
                parts.push_back(*part);
        return parts;
    };
    connect(&CMovDataDlgWatch::Instance(), &CMovDataDlgWatch::opened, this, &CCurveLink::Follow);
    connect(dock.toggleViewAction(), &QAction::toggled, this, &CCurveLink::MakeRoom);
    Refresh();
}

void CCurveLink::Refresh()
{
    // Each library window keeps its own results in the dock.
    m_dock.SetDocument(m_frame.ActiveDocument());
    if (m_pDialog && m_pDialog->isVisible()) {
        m_dock.ShowPart(m_pDialog->Part(), &m_pDialog->Part(), true);
        return;
    }
    CMovDoc* doc = m_frame.ActiveDocument();
    if (!doc)
        m_dock.ShowNoPart(QStringLiteral("No library is open."));
    else if (const CMovObj* part = doc->GetCurrentPart())
        m_dock.ShowPart(*part, part);
    else
        m_dock.ShowNoPart(QStringLiteral("The library %1 is empty.\n\nAdd a part with Part > Add.").arg(doc->GetTitle()));
}

void CCurveLink::Follow(CMovDataDlg* dialog)
{
    const QWidget* owner = dialog->parentWidget();
    if (owner && owner->window() != &m_frame)
        return;
    m_pDialog = dialog;
    // A dialog may be shown more than once; it is followed once.
    if (!dialog->property("followedByCurve").toBool()) {
        dialog->setProperty("followedByCurve", true);
        connect(dialog, &CMovDataDlg::fieldLeft, this, &CCurveLink::Refresh);
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            if (m_pDialog == dialog)
                m_pDialog = nullptr;
            // The command copies the values back once the dialog has returned.
            QTimer::singleShot(0, this, &CCurveLink::Refresh);
        });
    }
    PlaceBesideDock(*dialog);
    Refresh();
}

void CCurveLink::PlaceBesideDock(CMovDataDlg& dialog) const
{
    if (!m_dock.isVisible() || m_dock.isFloating())
        return;
    const QRect dock(m_dock.mapToGlobal(QPoint(0, 0)), m_dock.size());
    QRect box = dialog.frameGeometry();
    if (!box.intersects(dock))
        return;
    // Left of the dock where the screen has room; otherwise as far left as it goes.
    const QRect screen = AvailableScreen(m_frame);
    int x = dock.left() - kGap - box.width();
    if (screen.isValid())
        x = std::max(x, screen.left());
    dialog.move(x, box.top());
}

void CCurveLink::SetInitialVisibility(bool shown)
{
    m_dock.setVisible(shown);
    // The action learns of the dock's state only as the window first shows; it must know
    // now, or that first showing would count as the user's toggle.
    m_dock.toggleViewAction()->setChecked(shown);
}

void CCurveLink::MakeRoom(bool dockShown)
{
    // The library windows keep their room: the main window grows by the dock's width, and
    // gives it back when the dock goes.
    if (!m_frame.isVisible() || m_frame.isMaximized() || m_frame.isFullScreen() || m_dock.isFloating())
        return;
    const int width = (m_dock.width() > 0 && !dockShown ? m_dock.width() : kDockWidth) + kGap;
    int target = std::max(m_frame.width() + (dockShown ? width : -width), kMinimumWidth);
    if (const QRect screen = AvailableScreen(m_frame); screen.isValid()) {
        // The window's frame counts against the screen too.
        target = std::min(target, screen.width() - (m_frame.frameGeometry().width() - m_frame.width()));
        // Grown past the screen's right edge, the window moves left to stay whole.
        const QRect box = m_frame.frameGeometry();
        const int overhang = box.left() + target + (box.width() - m_frame.width()) - 1 - screen.right();
        if (overhang > 0)
            m_frame.move(std::max(screen.left(), box.left() - overhang), box.top());
    }
    m_frame.resize(target, m_frame.height());
    if (dockShown)
        m_frame.resizeDocks({&m_dock}, {kDockWidth}, Qt::Horizontal);
}
