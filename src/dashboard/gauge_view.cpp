#include "dashboard/gauge_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "chrome/accessible.h"

namespace kvrns::dashboard {

GaugeView::GaugeView(GaugeKind kind, QWidget* parent) : QWidget(parent), kind_(kind)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GaugeView::showFace(const QPixmap& face)
{
    shown_ = face;
    position_ = -1;
    repaint();
}

void GaugeView::showPosition(int value)
{
    // Painted with everything else that changed in this turn of the event
    // loop and sent to the window system once, not a flush per needle step.
    if (const QRect changed = moveTo(value); !changed.isEmpty()) update(changed);
}

QRect GaugeView::moveTo(int value)
{
    if (value == position_) return {};
    shown_ = frame(value);
    // Only where the needle was and is now; the face itself stays.
    QRect changed = gaugeNeedleBounds(kind_, value);
    if (position_ >= 0)
        changed |= gaugeNeedleBounds(kind_, position_);
    else
        changed = QRect(QPoint(0, 0), kGaugeSize);
    position_ = value;
    return toWidget(changed);
}

QPixmap GaugeView::frame(int value)
{
    // Frames are drawn for the screen the dial is on now; moved to a screen
    // of another density, it draws them again rather than scale them.
    const double ratio = devicePixelRatioF();
    if (ratio != framesRatio_) {
        frames_.clear();
        framesRatio_ = ratio;
    }
    if (const QPixmap* cached = frames_.object(value)) return *cached;
    auto* drawn = new QPixmap(QPixmap::fromImage(gaugeFrame(kind_, value, ratio)));
    const QPixmap copy = *drawn;
    frames_.insert(value, drawn, int(drawn->width() * drawn->height() / 1024));
    return copy;
}

QRect GaugeView::toWidget(const QRect& frameRect) const
{
    const double sx = double(width()) / kGaugeSize.width(), sy = double(height()) / kGaugeSize.height();
    return QRectF(frameRect.x() * sx, frameRect.y() * sy, frameRect.width() * sx, frameRect.height() * sy)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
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
    painter.setClipRegion(event->region());
    if (position_ >= 0 && shown_.devicePixelRatio() != devicePixelRatioF()) shown_ = frame(position_);
    if (shown_.isNull()) {
        painter.fillRect(rect(), QColor(28, 31, 36));
        return;
    }
    if (shown_.devicePixelRatio() == devicePixelRatioF()) {
        // Pixel for pixel, even where the ratio makes the dial a fraction of
        // a pixel wider or narrower than the frame.
        painter.drawPixmap(QPointF(0, 0), shown_);
        return;
    }
    // A still face from a picture set of another density (125 % shows the
    // 200 % set) is scaled smoothly.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), shown_);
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
