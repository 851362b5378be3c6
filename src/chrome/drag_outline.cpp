#include "chrome/drag_outline.h"

#include <QPainter>

#include "chrome/compositor_hints.h"

namespace kvrns::chrome {

DragOutline::DragOutline(QWidget* dragged)
    : QWidget(dragged, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    // An opaque window shaped to its one-pixel frame: thin with or without a
    // compositor, where a translucent one is a black box without.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
}

void DragOutline::showAt(const QRect& screenRect)
{
    setGeometry(screenRect);
    if (!isVisible()) {
        show();
        if (!shadowless_) {
            castNoShadow(this);
            shadowless_ = true;
        }
    }
    update();
}

void DragOutline::resizeEvent(QResizeEvent*)
{
    const QRect outer = rect();
    setMask(QRegion(outer).subtracted(QRegion(outer.adjusted(1, 1, -1, -1))));
}

void DragOutline::paintEvent(QPaintEvent*)
{
    // Light and dark dots in turn, so the outline shows on any background,
    // as an exclusive-or focus rectangle would.
    QPainter painter(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.drawRect(r);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(r);
}

}  // namespace kvrns::chrome
