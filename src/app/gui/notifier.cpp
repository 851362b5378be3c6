/*
 * Turns each engine cycle's warnings into desktop notifications sent to the session D-Bus
 * notification service. cycleEnded compares a cycle's warnings with the previous cycle's set. A
 * warning new in this cycle is announced only while the dashboard is hidden and only if the send
 * succeeds. Each announced warning gets a cleared note once it leaves the set. send_ starts as the
 * D-Bus sender and is checked for emptiness before every use.
 */
#include "app/gui/notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include "warnings/evaluation.h"

namespace kvrns::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Only current and voltage warnings name a rail; any other kind gets empty text.
QString railText(const warnings::Warning& w)
{
    using warnings::WarningKind;
    if (w.kind == WarningKind::OverCurrent) return QString::fromLatin1(warnings::ocpRailName(w.rail).data());
    if (w.kind == WarningKind::OverVoltage) return QString::fromLatin1(warnings::ovpRailName(w.rail).data());
    return {};
}

Notifier::Note raisedNote(const warnings::Warning& w)
{
    using warnings::WarningKind;
    switch (w.kind) {
        case WarningKind::OverCurrent:
            return {QStringLiteral("Over-current warning"),
                    QStringLiteral("The %1 rail's output current reached its warning point.").arg(railText(w))};
        case WarningKind::OverVoltage:
            return {QStringLiteral("Over-voltage warning"),
                    QStringLiteral("The %1 rail's voltage reached its warning point.").arg(railText(w))};
        // Any kind not listed above gets the temperature text.
        case WarningKind::OverTemperature:
        default:
            return {QStringLiteral("Over-temperature warning"),
                    QStringLiteral("The power supply is running hot (99 °C or more).")};
    }
}

Notifier::Note clearedNote(const warnings::Warning& w)
{
    using warnings::WarningKind;
    switch (w.kind) {
        case WarningKind::OverCurrent:
            return {QStringLiteral("Over-current cleared"),
                    QStringLiteral("The %1 rail's output current is below its warning point again.").arg(railText(w))};
        case WarningKind::OverVoltage:
            return {QStringLiteral("Over-voltage cleared"),
                    QStringLiteral("The %1 rail's voltage is below its warning point again.").arg(railText(w))};
        case WarningKind::OverTemperature:
        default:
            return {QStringLiteral("Over-temperature cleared"),
                    QStringLiteral("The power supply's temperature is below 99 °C again.")};
    }
}

}  // namespace

Notifier::Notifier(QObject* parent) : QObject(parent), send_(&Notifier::sendOverDBus) {}

bool Notifier::sendOverDBus(const Note& note)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Returns false without sending when no session bus is reachable or no notification service is
    // registered, so the warning is not counted as notified.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService)) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                                       kService, QStringLiteral("Notify"));
    // The arguments follow Notify's signature: application name, 0 for a new note, icon, summary,
    // body, no actions, hints with urgency 2 (critical), and -1 for the server's default timeout.
    call << QStringLiteral("KVRNS") << 0u << QStringLiteral("kvrns") << note.summary << note.body << QStringList()
         << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))}} << -1;
    // Never waits for the service's answer.
    return bus.send(call);
}

void Notifier::cycleEnded(const TickReport& report, bool dashboardHidden)
{
    // A cycle that read nothing says nothing about the warnings.
    if (report.kind != TickKind::Cycle || report.readingsAnswered == 0) return;
    std::set<Key> now;
    for (const auto& w : report.warnings) {
        // A warning is keyed by kind and rail, so the same kind on two rails counts as two
        // warnings.
        const Key key{int(w.kind), w.rail};
        now.insert(key);
        // A warning already active in the previous cycle is not announced, even if the dashboard
        // has just been hidden. A failed send leaves the warning out of notified_, so no cleared
        // note follows it.
        if (!active_.count(key) && dashboardHidden && send_ && send_(raisedNote(w))) notified_.insert(key);
    }
    // Only announced warnings get a cleared note; the send's result is ignored and the key is
    // dropped either way.
    for (auto it = notified_.begin(); it != notified_.end();) {
        if (now.count(*it)) {
            ++it;
            continue;
        }
        if (send_) send_(clearedNote({warnings::WarningKind(it->first), it->second}));
        it = notified_.erase(it);
    }
    // The active set is replaced whole, so a warning that is absent for one counted cycle and then
    // returns is announced again if the dashboard is hidden.
    active_ = std::move(now);
}

}  // namespace kvrns::app
