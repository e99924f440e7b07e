#pragma once

#include <QString>

class CMovDoc;
class QWidget;

// File > Export KiCad Symbols... and File > Export for LTspice...: the active library
// written for another program. The folder last exported to is kept in mov.ini.
class CExportCommands {
public:
    explicit CExportCommands(QWidget* owner) : m_pOwner(owner) {}

    // Both return a status-bar text on success, empty when nothing was written (the user
    // cancelled, or was told why).
    QString OnExportKicadSymbols(CMovDoc& doc);
    QString OnExportLtspice(CMovDoc& doc);
    // File > Export Simulation Form: PARTS_sim.LIB beside the saved library PARTS.LIB,
    // replaced each time (it is made from the library alone).
    QString OnExportSimulationForm(CMovDoc& doc);

    // mov.ini, section "Settings".
    static inline const QString kKicadFolderKey = QStringLiteral("KiCadExportFolder");
    static inline const QString kLtspiceFolderKey = QStringLiteral("LTspiceExportFolder");

private:
    QString PromptFileName(const QString& title, const QString& folderKey, const QString& fileName,
                           const QString& filter, const QString& suffix);
    bool Write(const QString& path, const std::string& bytes);

    QWidget* m_pOwner;
};
