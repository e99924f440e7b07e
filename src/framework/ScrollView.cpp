/*
 * Scrolls a drawing larger than its viewport, with one logical unit per pixel. The scroll bars
 * hold the position; paintEvent shifts the painter by it and lets OnDraw paint in logical
 * coordinates. The view registers with its document on construction and leaves on destruction, as
 * the document calls OnUpdate through plain pointers.
 */
#include "ScrollView.h"

#include "Document.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

CScrollView::CScrollView(CDocument& doc, QWidget* parent) : QAbstractScrollArea(parent), m_pDocument(&doc)
{
    doc.AddView(this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

CScrollView::~CScrollView()
{
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

void CScrollView::SetScrollSizes(QSize total, QSize page, QSize line)
{
    m_totalSize = total;
    // An empty page means a tenth of the total, an empty line a tenth of the page: a total of 2000
    // x 1000 gives 200 x 100 and 20 x 10. One zero dimension already makes a QSize empty and
    // replaces both.
    m_pageSize = page.isEmpty() ? QSize(total.width() / 10, total.height() / 10) : page;
    m_lineStep = line.isEmpty() ? QSize(m_pageSize.width() / 10, m_pageSize.height() / 10) : line;
    UpdateBars();
}

QPoint CScrollView::GetScrollPosition() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void CScrollView::ScrollToPosition(QPoint logical)
{
    // The bars clamp the values to their ranges, so a position outside the contents is allowed.
    horizontalScrollBar()->setValue(logical.x());
    verticalScrollBar()->setValue(logical.y());
}

QPoint CScrollView::DeviceToLogical(QPoint device) const { return device + GetScrollPosition(); }

void CScrollView::OnInitialUpdate() { viewport()->update(); }

void CScrollView::OnUpdate() { viewport()->update(); }

void CScrollView::paintEvent(QPaintEvent* event)
{
    QPainter dc(viewport());
    const QPoint scroll = GetScrollPosition();
    dc.translate(-scroll);
    // The exposed area is passed in logical coordinates too: scrolled down by 300, device row 10
    // becomes 310.
    OnDraw(dc, event->rect().translated(scroll));
}

void CScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateBars();
}

// Repaints everything instead of shifting the pixels already drawn.
void CScrollView::scrollContentsBy(int, int) { viewport()->update(); }

void CScrollView::UpdateBars()
{
    const QSize visible = viewport()->size();
    // Contents 1000 high in a viewport of 400 scroll from 0 to 600; contents that fit get the
    // range 0 to 0, which hides the bar.
    horizontalScrollBar()->setRange(0, std::max(0, m_totalSize.width() - visible.width()));
    verticalScrollBar()->setRange(0, std::max(0, m_totalSize.height() - visible.height()));
    horizontalScrollBar()->setPageStep(m_pageSize.width());
    verticalScrollBar()->setPageStep(m_pageSize.height());
    horizontalScrollBar()->setSingleStep(m_lineStep.width());
    verticalScrollBar()->setSingleStep(m_lineStep.height());
}
