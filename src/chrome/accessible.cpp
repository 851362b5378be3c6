#include "chrome/accessible.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QWidget>

#include "chrome/picture_label.h"

namespace kvrns::chrome {
namespace {

constexpr const char* kRoleProperty = "kvrnsAccessibleRole";

class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(PictureLabel* label) : QAccessibleWidget(label, QAccessible::Button) {}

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
        state.focusable = widget()->isEnabled();
        return state;
    }
};

QAccessibleInterface* interfaceFor(const QString&, QObject* object)
{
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
    QPainter painter(control);
    const QRect frame = control->rect().adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.drawRect(frame);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(frame);
}

void announceAlert(QWidget* window)
{
    QAccessibleEvent event(window, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

}  // namespace kvrns::chrome
