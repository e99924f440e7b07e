/*
 * Declares a help window whose two public show calls each lead to one private page load from a
 * built-in qrc address, so callers need not name a URL.
 */
#pragma once

#include <QMainWindow>

class QTextBrowser;

// Shows the program's own help pages, shipped inside the program.
class CHelpWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    void ShowContents();
    void ShowUsingHelp();
    QTextBrowser* Browser() const { return m_pBrowser; }

    static inline const QString kContentsPage = QStringLiteral("qrc:/help/contents.html");
    static inline const QString kUsingHelpPage = QStringLiteral("qrc:/help/using_help.html");

private:
    void ShowPage(const QString& url);

    QTextBrowser* m_pBrowser;
};
