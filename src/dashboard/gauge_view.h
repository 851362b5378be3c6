// One dial: shows the frame for a scale position, drawing frames on demand
// and keeping the recent ones, so three dials cost a few megabytes rather
// than every frame in advance.
#pragma once

#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include "dashboard/gauge_art.h"

namespace kvrns::dashboard {

class GaugeView : public QWidget {
public:
    GaugeView(GaugeKind kind, QWidget* parent);
    // Before the first reading: the dial's still face.
    void showFace(const QPixmap& face);
    // Schedules a paint of only the pixels the needle changed, so the digits
    // in the dial's well are not painted again for every step.
    void showPosition(int value);
    // The same without painting: what changed, in this view's coordinates.
    QRegion moveTo(int value);
    int shownPosition() const { return position_; }  // -1 while the face shows

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void paintDial(QPaintEvent* event);
    struct Frame {
        QPixmap picture;
        QRegion needle;  // where it differs from the face, in the picture's pixels
    };
    Frame frame(int value);
    QRegion toWidget(const QRegion& pictureRegion) const;
    GaugeKind kind_;
    QPixmap shown_;
    QRegion shownNeedle_;
    int position_ = -1;
    // Recent frames, costed in KiB: 48 frames at 100 %, 12 at 200 %.
    QCache<int, Frame> frames_{48 * kGaugeSize.width() * kGaugeSize.height() * 4 / 1024};
    QImage face_;  // needleless, at framesRatio_, to find each frame's needle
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
