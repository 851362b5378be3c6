/*
 * Gives picture controls and role-tagged widgets accessibility interfaces, through a factory that
 * Qt calls for each object, and paints the skin's focus frame. installAccessibleInterfaces must
 * run before Qt asks for these interfaces. setAccessibleRole stores the role in a dynamic property
 * that the factory reads.
 */
#include "chrome/accessible.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QWidget>

#include "chrome/picture_label.h"

namespace kvrns::chrome {
namespace {

constexpr const char* kRoleProperty = "kvrnsAccessibleRole";

// Presents a control PictureLabel as a button whose press action calls activate.
class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(PictureLabel* label) : QAccessibleWidget(label, QAccessible::Button) {}

    // The press action is listed first, ahead of the base class's own actions.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<PictureLabel*>(widget())->activate();
        else
            QAccessibleWidget::doAction(action);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Focusable follows the enabled state, so a disabled control is not offered for focus.
        state.focusable = widget()->isEnabled();
        return state;
    }
};

QAccessibleInterface* interfaceFor(const QString&, QObject* object)
{
    // Returning null leaves the object to Qt's own interfaces; only PictureLabel controls and
    // widgets given a role property are handled here.
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* label = qobject_cast<PictureLabel*>(widget); label && label->isControl())
        return new ControlAccessible(label);
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid()) return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces()
{
    QAccessible::installFactory(interfaceFor);
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    widget->setProperty(kRoleProperty, int(role));
}

void paintFocusFrame(QWidget* control)
{
    // Filled rectangles, not a pen: a one-pixel pen on a 200 % screen is
    // drawn half outside the widget and a pixel in from its far edges.
    QPainter painter(control);
    const int w = control->width(), h = control->height();
    const QRect edges[] = {{0, 0, w, 1}, {0, h - 1, w, 1}, {0, 0, 1, h}, {w - 1, 0, 1, h}};
    for (const QRect& edge : edges) painter.fillRect(edge, Qt::white);
    // Black goes on every other pixel from 0, over the white: with w = 5 the top and bottom rows
    // are black at x 0, 2 and 4.
    for (int x = 0; x < w; x += 2) {
        painter.fillRect(QRect(x, 0, 1, 1), Qt::black);
        painter.fillRect(QRect(x, h - 1, 1, 1), Qt::black);
    }
    for (int y = 0; y < h; y += 2) {
        painter.fillRect(QRect(0, y, 1, 1), Qt::black);
        painter.fillRect(QRect(w - 1, y, 1, 1), Qt::black);
    }
}

void announceAlert(QWidget* window)
{
    QAccessibleEvent event(window, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

}  // namespace kvrns::chrome
