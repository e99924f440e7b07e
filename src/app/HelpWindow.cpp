/*
 * Builds a top-level window around a text browser and a small navigation toolbar. Both public show
 * calls go through ShowPage, which loads the page, resets the history if the window was not yet
 * visible and brings it to the front. Back and Forward are enabled by the browser's own history
 * signals.
 */
#include "HelpWindow.h"

#include "Icons.h"

#include <QAction>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QToolBar>

CHelpWindow::CHelpWindow(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Mov Help"));
    setWindowIcon(MainIcon());
    m_pBrowser = new QTextBrowser(this);
    m_pBrowser->setOpenLinks(true);
    m_pBrowser->setOpenExternalLinks(true);
    setCentralWidget(m_pBrowser);

    QToolBar* bar = addToolBar(QStringLiteral("Navigation"));
    bar->setMovable(false);
    QAction* contents = bar->addAction(QStringLiteral("&Contents"), this, &CHelpWindow::ShowContents);
    contents->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    QAction* back = bar->addAction(QStringLiteral("&Back"), m_pBrowser, &QTextBrowser::backward);
    back->setShortcut(QKeySequence::Back);
    back->setEnabled(false);
    connect(m_pBrowser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    QAction* forward = bar->addAction(QStringLiteral("&Forward"), m_pBrowser, &QTextBrowser::forward);
    forward->setShortcut(QKeySequence::Forward);
    forward->setEnabled(false);
    connect(m_pBrowser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    bar->addAction(QStringLiteral("&Using Help"), this, &CHelpWindow::ShowUsingHelp);
    // Has no text and no button: the action is added to the window only so that Escape closes it.
    QAction* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    resize(640, 560);
}

void CHelpWindow::ShowContents() { ShowPage(kContentsPage); }

void CHelpWindow::ShowUsingHelp() { ShowPage(kUsingHelpPage); }

void CHelpWindow::ShowPage(const QString& url)
{
    // Must be read before show() below, after which the window counts as visible. Clearing the
    // history keeps the page just loaded.
    const bool opening = !isVisible();
    m_pBrowser->setSource(QUrl(url));
    // A window that opens starts a fresh history: Back has nowhere to go yet.
    if (opening)
        m_pBrowser->clearHistory();
    show();
    raise();
    activateWindow();
}
