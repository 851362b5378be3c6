// One dial: shows the frame for a scale position, drawing frames on demand
// and keeping the recent ones, so three dials cost a few megabytes rather
// than every frame in advance.
#pragma once

#include <QCache>
#include <QPixmap>
#include <QWidget>

#include "dashboard/gauge_art.h"

namespace kvrns::dashboard {

class GaugeView : public QWidget {
public:
    GaugeView(GaugeKind kind, QWidget* parent);
    // Before the first reading: the dial's still face.
    void showFace(const QPixmap& face);
    void showPosition(int value);
    // The same without painting: what changed, in this view's coordinates,
    // for the caller to paint with whatever else changed.
    QRect moveTo(int value);
    int shownPosition() const { return position_; }  // -1 while the face shows

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void paintDial(QPaintEvent* event);
    QPixmap frame(int value);
    QRect toWidget(const QRect& frameRect) const;
    GaugeKind kind_;
    QPixmap shown_;
    int position_ = -1;
    // Recent frames, costed in KiB: 48 frames at 100 %, 12 at 200 %.
    QCache<int, QPixmap> frames_{48 * kGaugeSize.width() * kGaugeSize.height() * 4 / 1024};
    double framesRatio_ = 0.0;
};

// A rounded cell filled with one colour: white for a rail in use, light
// grey for one that is not.
class CellShape : public QWidget {
public:
    explicit CellShape(QWidget* parent) : QWidget(parent) {}
    void setFill(const QColor& fill);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QColor fill_ = Qt::white;
};

}  // namespace kvrns::dashboard
