#include "dashboard/gauge_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "chrome/accessible.h"

namespace kvrns::dashboard {

GaugeView::GaugeView(GaugeKind kind, QWidget* parent) : QWidget(parent), kind_(kind)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GaugeView::showFace(const QPixmap& face)
{
    shown_ = face;
    shownNeedle_ = {};
    position_ = -1;
    update();
}

void GaugeView::showPosition(int value)
{
    if (const QRegion changed = moveTo(value); !changed.isEmpty()) update(changed);
}

QRegion GaugeView::moveTo(int value)
{
    if (value == position_) return {};
    const Frame next = frame(value);
    const QRegion changed = position_ >= 0 ? toWidget(shownNeedle_ | next.needle) : QRegion(rect());
    shown_ = next.picture;
    shownNeedle_ = next.needle;
    position_ = value;
    return changed;
}

namespace {

// Where two pictures of one size differ, as bands of rows, each as wide as
// the differences within it: a slanted needle in a handful of rectangles
// rather than one box that also covers the well's digits.
QRegion differingBands(const QImage& a, const QImage& b)
{
    constexpr int kBandRows = 16;
    QRegion region;
    for (int top = 0; top < a.height(); top += kBandRows) {
        int left = a.width(), right = -1;
        for (int y = top; y < std::min(top + kBandRows, a.height()); ++y) {
            const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x)
                if (rowA[x] != rowB[x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        }
        if (right >= left) region += QRect(left, top, right - left + 1, std::min(kBandRows, a.height() - top));
    }
    return region;
}

}  // namespace

GaugeView::Frame GaugeView::frame(int value)
{
    // Frames are drawn for the screen the dial is on now; moved to a screen
    // of another density, it draws them again rather than scale them.
    const double ratio = devicePixelRatioF();
    if (ratio != framesRatio_) {
        frames_.clear();
        face_ = gaugeFace(kind_, ratio).convertToFormat(QImage::Format_RGB32);
        framesRatio_ = ratio;
    }
    if (const Frame* cached = frames_.object(value)) return *cached;
    const QImage picture = gaugeFrame(kind_, value, ratio).convertToFormat(QImage::Format_RGB32);
    const Frame drawn{QPixmap::fromImage(picture), differingBands(face_, picture)};
    frames_.insert(value, new Frame(drawn), int(picture.width() * picture.height() / 1024));
    return drawn;
}

QRegion GaugeView::toWidget(const QRegion& pictureRegion) const
{
    // Picture pixels to this view's units, rounded outwards; a view drawn
    // larger or smaller than its frames gets a pixel's margin for the scaling.
    const double sx = double(width()) / (kGaugeSize.width() * framesRatio_);
    const double sy = double(height()) / (kGaugeSize.height() * framesRatio_);
    const bool exact = size() == kGaugeSize;
    QRegion mapped;
    for (const QRect& r : pictureRegion) {
        const QRect out = QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy).toAlignedRect();
        mapped += exact ? out : out.adjusted(-1, -1, 1, 1);
    }
    return mapped;
}

void GaugeView::paintEvent(QPaintEvent* event)
{
    paintDial(event);
    if (hasFocus()) chrome::paintFocusFrame(this);
}

void GaugeView::focusInEvent(QFocusEvent*)
{
    update();
}

void GaugeView::focusOutEvent(QFocusEvent*)
{
    update();
}

void GaugeView::paintDial(QPaintEvent* event)
{
    QPainter painter(this);
    if (position_ >= 0 && shown_.devicePixelRatio() != devicePixelRatioF()) {
        const Frame redrawn = frame(position_);
        shown_ = redrawn.picture;
        shownNeedle_ = redrawn.needle;
    }
    if (shown_.isNull()) {
        painter.fillRect(rect(), QColor(28, 31, 36));
        return;
    }
    // A still face from a picture set of another density (125 % shows the
    // 200 % set) is scaled smoothly; a frame goes pixel for pixel, even where
    // the ratio makes the dial a fraction of a pixel wider or narrower.
    const bool scaled = shown_.devicePixelRatio() != devicePixelRatioF();
    if (scaled) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // One rectangle at a time: cheaper for the raster engine than one clip
    // made of a needle's bands.
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        if (scaled)
            painter.drawPixmap(rect(), shown_);
        else
            painter.drawPixmap(QPointF(0, 0), shown_);
    }
}

void CellShape::setFill(const QColor& fill)
{
    fill_ = fill;
    update();
}

void CellShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    const qreal radius = height() / 3.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void CellShape::mousePressEvent(QMouseEvent* event)
{
    event->accept();  // a cell is a control, not background to drag by
}

void CellShape::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

}  // namespace kvrns::dashboard
