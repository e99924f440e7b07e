#pragma once

#include "Document.h"
#include "MovObj.h"

#include <QPoint>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPaintDevice;

// One open part library: its parts in library order, the current part and the line
// layout the list view draws and hit-tests with.
class CMovDoc : public CDocument {
    Q_OBJECT
public:
    using PartList = std::vector<std::unique_ptr<CMovObj>>;

    CMovDoc();
    ~CMovDoc() override;

    bool OnNewDocument() override;
    bool OnOpenDocument(const QString& path) override;
    void OnCloseDocument() override;
    // Asks first when the save would drop bytes the open did not take, or write parts that
    // will not read back as they are.
    bool OnSaveDocument(const QString& path) override;
    void Serialize(CArchive& ar) override;
    QString OpenStatusText() const override;
    std::size_t LostBytes() const { return m_nLostBytes; }

    QSize GetDocSize() const { return m_docSize; }
    void InitDocSize();
    const PartList& GetPartList() const { return m_partList; }
    CMovObj* GetCurrentPart() const { return m_pCurrentPart; }
    QSize GetLineSize() const { return m_lineSize; }
    void SetLineSize(QSize size) { m_lineSize = size; }
    QPoint GetOrigin() const { return m_origin; }
    int GetListBottom() const { return m_listBottom; }
    int LinePitch() const { return m_lineSize.height(); }

    // The extent of "MMM" in the list font on the given surface; null: the screen.
    void MeasureLine(const QPaintDevice* surface);
    void AppendPart(std::unique_ptr<CMovObj> part);
    void Relayout();
    void SelectNext();
    void SelectPrevious();
    void SelectAt(QPoint logical);

    // The Part and Search commands.
    void OnPartAdd();
    void OnPartEdit();
    void OnPartRemove();
    void OnPartNext();
    void OnPartPrevious();
    void OnPartFirst();
    void OnPartLast();
    void OnFindPart();
    // Enables every Part and Search command but Add.
    bool OnUpdateNeedsParts() const { return !m_partList.empty(); }

    // The double-click path: select, edit, then repaint whatever the dialog's result.
    void EditCurrentPartAndRedraw();

    // How the commands reach their dialogs and the bell; tests replace them.
    struct Ui {
        std::function<bool(CMovObj& part)> runPartDialog;  // Add: the dialog on this very part
        std::function<bool(CMovObj& part)> editPart;       // Edit: the part's own Edit
        std::function<std::optional<std::string>()> runFindDialog;  // nullopt: Cancel
        std::function<void()> bell;
    };
    static Ui& UiHooks();
    // The real dialogs and bell.
    static Ui DefaultUiHooks();

protected:
    QString ReadFileBytes(const QString& path, std::string& bytes) override;
    QString WriteFileBytes(const QString& path, const std::string& bytes) override;

private:
    void MakeCurrent(std::size_t index);
    void FreeParts();

    QSize m_docSize;
    PartList m_partList;
    CMovObj* m_pCurrentPart = nullptr;
    QSize m_lineSize;
    QPoint m_origin{0, 0};
    int m_listBottom = 0;
    // Index of m_pCurrentPart, so stepping and loading stay linear.
    std::size_t m_nCurrent = 0;
    std::size_t m_nUncleanBlocks = 0;
    // Bytes of the opened file that no part took; a save drops them.
    std::size_t m_nLostBytes = 0;
};
