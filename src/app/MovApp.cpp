#include "MovApp.h"

#include "AboutDlg.h"
#include "AppHooks.h"
#include "DocManager.h"
#include "HelpWindow.h"
#include "IniFile.h"
#include "CurveDock.h"
#include "MainFrame.h"
#include "MovDoc.h"
#include "PartDialogs.h"
#include "Printing.h"
#include "QuitSignals.h"
#include "Resources.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

namespace {
const QString kSettings = QStringLiteral("Settings");
const QString kPreviewPages = QStringLiteral("PreviewPages");
const QString kCurveDock = QStringLiteral("CurveDock");
const QString kWindow = QStringLiteral("Window");
const QString kGeometry = QStringLiteral("Geometry");
const QString kDockWidth = QStringLiteral("CurveDockWidth");
const QString kSurge = QStringLiteral("Surge");
const QString kSurgeKeys[] = {QStringLiteral("Wave"), QStringLiteral("Level"), QStringLiteral("Line"), QStringLiteral("From"), QStringLiteral("To"),
                              QStringLiteral("Phase"), QStringLiteral("Zs"), QStringLiteral("Tolerance"),
                              QStringLiteral("Samples"), QStringLiteral("Seed"), QStringLiteral("Distribution"),
                              QStringLiteral("ClampLimit"), QStringLiteral("Histogram"), QStringLiteral("Circuit"),
                              QStringLiteral("Probes"), QStringLiteral("SurgeFolded"), QStringLiteral("MonteCarloFolded")};
// Each library's current part, the most recent first: "PartN=path<TAB>name".
const QString kCurrentParts = QStringLiteral("Current Parts");
constexpr int kCurrentPartsKept = 8;
}

// The help pages are compiled into this static library; its loader must be referenced.
static void InitHelpResources() { Q_INIT_RESOURCE(mov); }

CMovApp::CMovApp()
{
    InitHelpResources();
    CMovDoc::UiHooks() = DialogUiHooks();
    // The framework's boxes take the program's title from here.
    SetAppTitle(kAppTitle);
}

CMovApp::~CMovApp()
{
    if (m_pMainFrame) {
        // The dock goes with the frame; that is no choice of the user's to remember.
        disconnect(m_pMainFrame->Action(ID_VIEW_CURVE), nullptr, this, nullptr);
        SaveStdProfileSettings();
    }
    SetHelpContentsHandler({});
    delete m_pHelp;
}

bool CMovApp::InitInstance(const QStringList& files)
{
    m_bShowAboutAtStart = true;
    LoadStdProfileSettings();

    m_pMainFrame = std::make_unique<CMainFrame>();
    SetAppMainWindow(m_pMainFrame.get());
    m_pMainFrame->onAppAbout = [this] { OnAppAbout(); };
    m_pMainFrame->onHelpContents = [this] { OnHelpContents(); };
    m_pMainFrame->onHelpUsing = [this] { OnHelpUsing(); };
    SetHelpContentsHandler([this] { OnHelpContents(); });
    // Shown unless the user hid it, where the screen has room for it beside the library
    // windows. A screen too small holds it back without forgetting the user's choice.
    const bool wanted = m_pIni->Value(kSettings, kCurveDock).trimmed() != QStringLiteral("0");
    const bool room = m_pMainFrame->RoomForCurveDock();
    m_bCurveDockHeldBack = wanted && !room;
    m_pMainFrame->ShowCurveDock(wanted && room);
    m_bCurveDockWanted = wanted && room;
    connect(m_pMainFrame->Action(ID_VIEW_CURVE), &QAction::toggled, this, [this](bool shown) {
        // As the main window closes it hides the dock; that is no choice of the user's.
        if (!m_pMainFrame->isVisible())
            return;
        m_bCurveDockWanted = shown;
        m_bCurveDockHeldBack = false;
        SaveStdProfileSettings();
    });
    RestoreWindow();
    m_pMainFrame->onClosing = [this] { KeepWindow(); };
    CDocManager& docs = m_pMainFrame->DocManager();
    // A library opened again comes back at the part it was left at.
    connect(&docs, &CDocManager::documentsChanged, this, &CMovApp::RestoreCurrentParts);
    connect(&docs, &CDocManager::documentsChanged, this, &CMovApp::ReplaceStartDocument, Qt::QueuedConnection);
    // Kept as it closes, for the next time it is opened.
    connect(&docs, &CDocManager::documentClosing, this, [this](CDocument* doc) { KeepCurrentPart(*doc); });
    if (!m_bSettingsRead)
        ReportSettings(QStringLiteral("Cannot read the settings from %1."));
    docs.RecentFiles().ReadFrom(*m_pIni);
    emit docs.recentFilesChanged();
    connect(&docs, &CDocManager::recentFilesChanged, this, &CMovApp::SaveStdProfileSettings);

    // Each argument is one path (the shell or the file manager has split and unquoted
    // them); a file that fails is reported and the next one is opened all the same.
    if (files.isEmpty())
        m_pStartDocument = docs.OnFileNew();
    for (const QString& path : files) {
        if (QuitRequested())  // a logout while a "Cannot open" box was up
            break;
        docs.OpenDocumentFile(path);
    }

    m_pMainFrame->show();
    m_pMainFrame->UpdateActionStates();
    QTimer::singleShot(0, this, &CMovApp::OnIdle);
    return true;
}

void CMovApp::RestoreWindow()
{
    if (const QByteArray geometry = QByteArray::fromBase64(m_pIni->Value(kWindow, kGeometry).toLatin1()); !geometry.isEmpty())
        m_pMainFrame->restoreGeometry(geometry);
    bool ok = false;
    const int width = m_pIni->Value(kWindow, kDockWidth).toInt(&ok);
    if (ok && width > 0 && m_pMainFrame->CurveDockShown())
        m_pMainFrame->resizeDocks({m_pMainFrame->CurveDock()}, {width}, Qt::Horizontal);
    std::vector<std::pair<QString, QString>> choices;
    for (const QString& key : kSurgeKeys)
        if (const QString value = m_pIni->Value(kSurge, key).trimmed(); !value.isEmpty())
            choices.emplace_back(key, value);
    m_pMainFrame->CurveDock()->SurgeTab()->SetChoices(choices);
    m_pMainFrame->CurveDock()->SpreadTab()->SetChoices(choices);
    for (int i = 1; i <= kCurrentPartsKept; ++i) {
        const QString entry = m_pIni->Value(kCurrentParts, QStringLiteral("Part%1").arg(i));
        const qsizetype tab = entry.lastIndexOf(QLatin1Char('\t'));
        if (tab > 0)
            m_currentParts.emplace_back(entry.left(tab), entry.mid(tab + 1));
    }
}

void CMovApp::KeepWindow()
{
    m_windowGeometry = m_pMainFrame->saveGeometry().toBase64();
    if (m_pMainFrame->CurveDock()->isVisible() && !m_pMainFrame->CurveDock()->isFloating())
        m_nDockWidth = m_pMainFrame->CurveDock()->width();
    m_surgeChoices = m_pMainFrame->CurveDock()->SurgeTab()->Choices();
    for (auto& choice : m_pMainFrame->CurveDock()->SpreadTab()->Choices())
        m_surgeChoices.push_back(std::move(choice));
    for (CDocument* doc : m_pMainFrame->DocManager().Documents())
        KeepCurrentPart(*doc);
    m_bWindowKept = true;
    SaveStdProfileSettings();
}

void CMovApp::KeepCurrentPart(const CDocument& doc)
{
    const auto* library = qobject_cast<const CMovDoc*>(&doc);
    if (!library || doc.GetPathName().isEmpty() || !library->GetCurrentPart())
        return;
    const QString path = QFileInfo(doc.GetPathName()).absoluteFilePath();
    std::erase_if(m_currentParts, [&](const auto& entry) { return entry.first == path; });
    m_currentParts.emplace(m_currentParts.begin(), path, QString::fromStdString(library->GetCurrentPart()->m_strName));
    if (m_currentParts.size() > kCurrentPartsKept)
        m_currentParts.resize(kCurrentPartsKept);
}

void CMovApp::ReplaceStartDocument()
{
    // The empty library of a start without files gives way to the first library opened,
    // as long as nobody has touched it.
    CDocument* start = m_pStartDocument;
    if (!start)
        return;
    if (start->IsModified() || !start->GetPathName().isEmpty()) {
        m_pStartDocument = nullptr;
        return;
    }
    const std::vector<CDocument*> docs = m_pMainFrame->DocManager().Documents();
    if (std::none_of(docs.begin(), docs.end(), [&](CDocument* doc) { return doc != start && !doc->GetPathName().isEmpty(); }))
        return;
    m_pStartDocument = nullptr;
    m_pMainFrame->DocManager().OnFileClose(start);
}

void CMovApp::RestoreCurrentParts()
{
    std::erase_if(m_restored, [](const QPointer<CDocument>& doc) { return doc.isNull(); });
    for (CDocument* doc : m_pMainFrame->DocManager().Documents()) {
        if (std::find(m_restored.begin(), m_restored.end(), doc) != m_restored.end())
            continue;
        m_restored.emplace_back(doc);
        auto* library = qobject_cast<CMovDoc*>(doc);
        if (!library || doc->GetPathName().isEmpty())
            continue;
        const QString path = QFileInfo(doc->GetPathName()).absoluteFilePath();
        for (const auto& [kept, name] : m_currentParts)
            if (kept == path) {
                library->SelectPart(name.toStdString());
                break;
            }
    }
}

void CMovApp::OpenFilesFromAnotherStart(const QStringList& files)
{
    if (!m_pMainFrame)
        return;
    m_pMainFrame->BringToFront();
    m_pendingFiles += files;
    OpenPendingFiles();
}

void CMovApp::OpenPendingFiles()
{
    // Not in the middle of a dialog (a save question, the part data): the files wait
    // until it has closed.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, this, &CMovApp::OpenPendingFiles);
        return;
    }
    while (!m_pendingFiles.isEmpty() && m_pMainFrame && !QApplication::activeModalWidget())
        m_pMainFrame->DocManager().OpenDocumentFile(m_pendingFiles.takeFirst());
    if (!m_pendingFiles.isEmpty())
        QTimer::singleShot(200, this, &CMovApp::OpenPendingFiles);
}

void CMovApp::OnIdle()
{
    if (!m_bShowAboutAtStart)
        return;
    // The box is placed over the main window, so wait until that is on screen where the
    // window manager put it (bounded, for displays that never report it).
    QWindow* window = m_pMainFrame->windowHandle();
    if (window && !window->isExposed() && m_nIdleRetries++ < 100) {
        QTimer::singleShot(20, this, &CMovApp::OnIdle);
        return;
    }
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.m_bAutoClose = true;
    dlg.exec();
    m_bShowAboutAtStart = false;
}

void CMovApp::OnAppAbout()
{
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.m_bAutoClose = false;
    dlg.exec();
}

CHelpWindow& CMovApp::Help()
{
    if (!m_pHelp)
    {
        m_pHelp = new CHelpWindow();
        m_pHelp->setAttribute(Qt::WA_QuitOnClose, false);
    }
    return *m_pHelp;
}

void CMovApp::OnHelpContents() { Help().ShowContents(); }

void CMovApp::OnHelpUsing() { Help().ShowUsingHelp(); }

void CMovApp::LoadStdProfileSettings()
{
    m_pIni = std::make_unique<CIniFile>(DefaultIniPath());
    m_bSettingsRead = m_pIni->Load();
    bool ok = false;
    const int pages = m_pIni->Value(kSettings, kPreviewPages).toInt(&ok);
    SetPreviewPages(ok ? pages : 1);
}

void CMovApp::SaveStdProfileSettings()
{
    if (!m_pIni || !m_pMainFrame)
        return;
    // Another copy of the program may have written meanwhile; keep what it wrote elsewhere.
    m_pIni->Load();
    m_pMainFrame->DocManager().RecentFiles().WriteTo(*m_pIni);
    m_pIni->SetValue(kSettings, kPreviewPages, QString::number(PreviewPages()));
    const bool curveDock = m_bCurveDockWanted || m_bCurveDockHeldBack;
    m_pIni->SetValue(kSettings, kCurveDock, curveDock ? QStringLiteral("1") : QStringLiteral("0"));
    if (m_bWindowKept) {
        m_pIni->SetValue(kWindow, kGeometry, QString::fromLatin1(m_windowGeometry));
        if (m_nDockWidth > 0)
            m_pIni->SetValue(kWindow, kDockWidth, QString::number(m_nDockWidth));
        for (const QString& key : kSurgeKeys)
            m_pIni->RemoveKey(kSurge, key);
        for (const auto& [key, value] : m_surgeChoices)
            m_pIni->SetValue(kSurge, key, value);
        for (int i = 1; i <= kCurrentPartsKept; ++i) {
            const QString key = QStringLiteral("Part%1").arg(i);
            if (i <= static_cast<int>(m_currentParts.size()))
                m_pIni->SetValue(kCurrentParts, key, m_currentParts[static_cast<std::size_t>(i - 1)].first + QLatin1Char('\t') +
                                                         m_currentParts[static_cast<std::size_t>(i - 1)].second);
            else
                m_pIni->RemoveKey(kCurrentParts, key);
        }
    }
    if (!m_pIni->Save())
        ReportSettings(QStringLiteral("Cannot save the settings to %1."));
}

void CMovApp::ReportSettings(const QString& text)
{
    // Not worth a box: the program works on without them, but the user should know.
    if (m_pMainFrame && m_pIni)
        m_pMainFrame->statusBar()->showMessage(text.arg(QDir::toNativeSeparators(m_pIni->Path())));
}
