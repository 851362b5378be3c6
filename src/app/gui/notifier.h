// Desktop notifications for warnings nobody sees: a warning raised while the
// dashboard is hidden (behind the mini window, in the notification area), and
// its clearing, go to the desktop's notification service over D-Bus
// (org.freedesktop.Notifications) as well as to the warning windows. Where no
// such service runs, nothing is sent.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <set>
#include <utility>

#include "protocol/engine.h"

namespace kvrns::app {

class Notifier : public QObject {
    Q_OBJECT
public:
    explicit Notifier(QObject* parent = nullptr);

    // A cycle ended; `dashboardHidden` says whether its warnings were seen.
    void cycleEnded(const TickReport& report, bool dashboardHidden);

    // The words of a notification, for the tests and the log.
    struct Note {
        QString summary;
        QString body;
    };
    // Where notes go; the session bus's notification service by default.
    // Returns false when nothing could take it (no service).
    using Sender = std::function<bool(const Note&)>;
    void setSender(Sender sender) { send_ = std::move(sender); }

    static bool sendOverDBus(const Note& note);

private:
    using Key = std::pair<int, int>;  // kind, rail
    std::set<Key> active_;            // raised by the last cycle that read the supply
    std::set<Key> notified_;          // told to the desktop, to be told when they clear
    Sender send_;
};

}  // namespace kvrns::app
