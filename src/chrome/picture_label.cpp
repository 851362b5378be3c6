/*
 * A label that shows a picture stretched to its size and turns every mouse event into its own
 * signals, accepting each so none reaches the window underneath. makeControl turns it into a
 * keyboard and screen-reader button, and activate then replays a whole click or a double-click
 * through those same signals, so callers handle both kinds of input with one set of connections.
 * pressedInside_ ties a release to an earlier press, so only a left press and release inside the
 * label make clicked.
 */
#include "chrome/picture_label.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "chrome/accessible.h"

namespace kvrns::chrome {

PictureLabel::PictureLabel(QWidget* parent) : QLabel(parent)
{
    // Tracking makes pointerMoved fire with no button held, so a window can switch hover pictures
    // as the pointer passes.
    setMouseTracking(true);
}

void PictureLabel::showPicture(const QPixmap& picture)
{
    // Kept for paintEvent, which draws it itself when the pictures are already greyed.
    shown_ = picture;
    setScaledContents(true);
    setPixmap(picture);
}

void PictureLabel::makeControl(const QString& name, const QString& description, KeyAction action)
{
    // Before the name: an assistive tool told of the name change asks what
    // this is, and must hear "button".
    isControl_ = true;
    keyAction_ = action;
    // An interface made while this was a plain picture (a state change
    // tells assistive tools, which ask for it) would stay a picture.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && made->role() != QAccessible::Button)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name);
    setAccessibleDescription(description);
}

void PictureLabel::activate()
{
    // A hidden or disabled control ignores Space, Enter and an assistive press, just as it would
    // get no mouse click.
    if (!isEnabled() || !isVisible()) return;
    if (keyAction_ == KeyAction::DoubleClick) {
        emit doubleClicked();
        return;
    }
    // The replayed press and release carry the centre, so listeners that check the position see a
    // point inside the label.
    const QPoint centre = rect().center();
    emit pressed(Qt::LeftButton, centre);
    emit released(Qt::LeftButton, centre);
    emit clicked(Qt::LeftButton);
}

void PictureLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Keypad Enter arrives with KeypadModifier, so that bit is masked off and the key
            // counts. Shift+Space and other combinations go on to QLabel.
            if (isControl_ && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                activate();
                event->accept();
                return;
            }
            break;
        default: break;
    }
    QLabel::keyPressEvent(event);
}

void PictureLabel::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    // Repaints so the focus frame appears here and disappears in focusOutEvent.
    update();
}

void PictureLabel::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    update();
}

void PictureLabel::paintEvent(QPaintEvent* event)
{
    // A null shown_ (a text label) always goes to QLabel. Otherwise the picture is drawn into
    // contentsRect, as scaled contents would place it.
    if (isEnabled() || !picturesShowDisabled_ || shown_.isNull()) {
        QLabel::paintEvent(event);
    } else {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(contentsRect(), shown_);
    }
    // Drawn after the contents so the frame lies on top of the picture.
    if (isControl_ && hasFocus()) paintFocusFrame(this);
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
    // Stays true only while some button is still held. Example: left press, right press, right
    // release; left is still down, so a later left release inside still clicks.
    pressedInside_ = event->buttons() != Qt::NoButton && pressedInside_;
    event->accept();
}

void PictureLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    event->accept();
}

}  // namespace kvrns::chrome
