#pragma once

#include "ScrollView.h"

#include <QFont>

class CMovDoc;
class QPrinter;

// The font the list is drawn and measured in.
QFont ListFont();

// The scrolling list of part names of one library.
class CMovView : public CScrollView {
    Q_OBJECT
public:
    explicit CMovView(CMovDoc& doc, QWidget* parent = nullptr);

    CMovDoc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnDraw(QPainter& dc, const QRect& clip) override;

    void OnFilePrint();
    void OnFilePrintPreview();
    // The list on paper: the printer's own font size and pitch, one name per line, as
    // many pages as the names need.
    void PrintList(QPrinter& printer) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // False when the point is on no line.
    bool SelectUnderPointer(QPoint device);
};
