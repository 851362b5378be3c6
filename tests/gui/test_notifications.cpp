// Desktop notifications for warnings raised while the dashboard is hidden,
// and for their clearing: what is said when, and (under dbus-run-session) a
// notification arriving at a notification service on a real session bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include "app/gui/notifier.h"

using namespace kvrns;
using app::Notifier;
using warnings::WarningKind;

namespace {

TickReport cycle(std::vector<warnings::Warning> raised, int answered = 16)
{
    TickReport report;
    report.kind = TickKind::Cycle;
    report.devicePresent = answered > 0;
    report.readingsAnswered = answered;
    report.warnings = std::move(raised);
    return report;
}

// A notification service of its own, on its own connection to the bus.
class Listener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&, const QStringList&,
                const QVariantMap&, int)
    {
        summaries << summary;
        emit notified();
        return uint(summaries.size());
    }
signals:
    void notified();
};

}  // namespace

class TestNotifications : public QObject {
    Q_OBJECT
private slots:
    void saysWhatNobodySawAndWhenItClears();
    void aNotificationReachesTheSessionBusService();
};

void TestNotifications::saysWhatNobodySawAndWhenItClears()
{
    const warnings::Warning hot{WarningKind::OverTemperature, 0};
    const warnings::Warning amps{WarningKind::OverCurrent, 3};
    struct Step {
        TickReport report;
        bool hidden;
        QStringList said;  // by this cycle
    };
    const std::vector<Step> steps = {
        {cycle({amps}), false, {}},                                // seen on the dashboard
        {cycle({amps, hot}), true, {"Over-temperature warning"}},  // new while hidden
        {cycle({amps, hot}), true, {}},                            // still on: once is enough
        {cycle({}, 0), true, {}},                                  // a silent cycle clears nothing
        {cycle({amps}), true, {"Over-temperature cleared"}},       // only what was said is cleared
        {cycle({}), true, {}},                                     // over-current was seen, not said
        {cycle({hot}), false, {}},
    };
    QStringList said;
    Notifier notifier;
    notifier.setSender([&](const Notifier::Note& note) {
        said << note.summary;
        return true;
    });
    for (std::size_t i = 0; i < steps.size(); ++i) {
        said.clear();
        notifier.cycleEnded(steps[i].report, steps[i].hidden);
        QCOMPARE(said, steps[i].said);
    }

    // No service: nothing was shown, so nothing is cleared later.
    Notifier unheard;
    int tries = 0;
    unheard.setSender([&](const Notifier::Note&) {
        ++tries;
        return false;
    });
    unheard.cycleEnded(cycle({hot}), true);
    unheard.cycleEnded(cycle({}), true);
    QCOMPARE(tries, 1);
}

void TestNotifications::aNotificationReachesTheSessionBusService()
{
    if (!QDBusConnection::sessionBus().isConnected()) QSKIP("no session bus (run under dbus-run-session)");
    // Nobody serves notifications yet: nothing is sent.
    QVERIFY(!Notifier::sendOverDBus({QStringLiteral("nobody"), QString()}));

    QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("listener"));
    Listener listener;
    QVERIFY(own.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &listener,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(own.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));

    Notifier notifier;
    QSignalSpy arrived(&listener, &Listener::notified);
    notifier.cycleEnded(cycle({{WarningKind::OverVoltage, 2}}), true);
    QVERIFY(arrived.wait(5000));
    QCOMPARE(listener.summaries, QStringList{QStringLiteral("Over-voltage warning")});
    notifier.cycleEnded(cycle({}), true);
    QTRY_COMPARE(listener.summaries.size(), 2);
    QCOMPARE(listener.summaries.last(), QStringLiteral("Over-voltage cleared"));
    own.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

QTEST_GUILESS_MAIN(TestNotifications)
#include "test_notifications.moc"
