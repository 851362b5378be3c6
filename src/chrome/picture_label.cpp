#include "chrome/picture_label.h"

#include <QMouseEvent>
#include <QPainter>

namespace kvrns::chrome {

PictureLabel::PictureLabel(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
}

void PictureLabel::showPicture(const QPixmap& picture)
{
    shown_ = picture;
    setScaledContents(true);
    setPixmap(picture);
}

void PictureLabel::paintEvent(QPaintEvent* event)
{
    if (isEnabled() || !picturesShowDisabled_ || shown_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(contentsRect(), shown_);
}

void PictureLabel::mouseMoveEvent(QMouseEvent* event)
{
    emit pointerMoved(event->buttons(), event->position().toPoint());
    event->accept();
}

void PictureLabel::mousePressEvent(QMouseEvent* event)
{
    pressedInside_ = true;
    emit pressed(event->button(), event->position().toPoint());
    event->accept();
}

void PictureLabel::mouseReleaseEvent(QMouseEvent* event)
{
    emit released(event->button(), event->position().toPoint());
    const bool inside = rect().contains(event->position().toPoint());
    // Only the left button clicks, as with any button of the desktop.
    if (pressedInside_ && inside && event->button() == Qt::LeftButton) emit clicked(event->button());
    pressedInside_ = event->buttons() != Qt::NoButton && pressedInside_;
    event->accept();
}

void PictureLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    event->accept();
}

}  // namespace kvrns::chrome
