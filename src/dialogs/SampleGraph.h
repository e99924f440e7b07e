#pragma once

#include <QImage>
#include <QWidget>

// The fixed sketch inside the "Sample Graph" frame: log V over log I with the low and
// high I/V points, the upturn current point and the two regions. It does not follow the
// part; it only tells which point of the curve each field means.
class CSampleGraph : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 281;
    static constexpr int kHeight = 118;

    explicit CSampleGraph(QWidget* parent = nullptr);

    // The picture itself, kWidth x kHeight, in white, black and pure red only.
    static QImage Picture();

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
