#include "dashboard/gauge_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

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
    if (value == position_) return;
    QPixmap* frame = frames_.object(value);
    if (!frame) {
        frame = new QPixmap(QPixmap::fromImage(gaugeFrame(kind_, value)));
        frames_.insert(value, frame);
    }
    shown_ = *frame;
    // Only where the needle was and is now; the face itself stays.
    QRect changed = gaugeNeedleBounds(kind_, value);
    if (position_ >= 0)
        changed |= gaugeNeedleBounds(kind_, position_);
    else
        changed = QRect(QPoint(0, 0), kGaugeSize);
    position_ = value;
    repaint(toWidget(changed));  // at once, as a stepping needle needs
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
    QPainter painter(this);
    painter.setClipRegion(event->region());
    if (shown_.isNull())
        painter.fillRect(rect(), QColor(28, 31, 36));
    else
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
