#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QSize>

class CDocument;
class QPainter;

// A view of a document that scrolls over a fixed logical area, one logical unit per
// pixel, y growing downwards. The area is never centred in a larger window.
class CScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CScrollView(CDocument& doc, QWidget* parent = nullptr);
    ~CScrollView() override;

    CDocument* GetDocument() const { return m_pDocument; }

    // An empty page or line step takes the defaults: a page is a tenth of the total in
    // each direction and a line a tenth of a page.
    void SetScrollSizes(QSize total, QSize page = {}, QSize line = {});
    QSize GetTotalSize() const { return m_totalSize; }
    QSize GetPageSize() const { return m_pageSize; }
    QSize GetLineStep() const { return m_lineStep; }
    QPoint GetScrollPosition() const;
    void ScrollToPosition(QPoint logical);
    // Window coordinates of the viewport to logical coordinates.
    QPoint DeviceToLogical(QPoint device) const;

    // Once, after the document was created or opened.
    virtual void OnInitialUpdate();
    // The document changed: repaint in full.
    virtual void OnUpdate();
    // clip is the logical rectangle that needs painting.
    virtual void OnDraw(QPainter& dc, const QRect& clip) = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateBars();

    QPointer<CDocument> m_pDocument;
    QSize m_totalSize;
    QSize m_pageSize;
    QSize m_lineStep;
};
