/*
 * Starts the polling engine and turns its device-thread callbacks into Qt signals. Each callback
 * posts a queued lambda to this object's thread, and the lambda emits the matching signal there.
 * The report or outcome is captured by value, so it stays valid after the callback returns. The
 * exchange observer and the per-tick hook run directly on the device thread.
 */
#include "dashboard/engine_bridge.h"

#include <QMetaObject>

namespace kvrns::dashboard {

EngineBridge::EngineBridge(std::unique_ptr<device::HidBackend> backend, settings::SettingsStore& settings,
                           NumberLocale locale, QObject* parent, device::ExchangeObserver onExchange,
                           std::function<void(const TickReport&)> onDeviceTick)
    : QObject(parent)
{
    // Registered so these types can travel in queued signal connections across threads.
    qRegisterMetaType<TickReport>();
    qRegisterMetaType<RequestOutcome>();
    EngineThread::Callbacks callbacks;
    // Called on the device thread: hand each report to this object's thread.
    callbacks.onDiscovered = [this](bool present) {
        QMetaObject::invokeMethod(
            this, [this, present] { emit discovered(present); }, Qt::QueuedConnection);
    };
    callbacks.onTick = [this, onDeviceTick = std::move(onDeviceTick)](const TickReport& report) {
        // Runs synchronously on the device thread, before the copy is queued, so the hook sees
        // each tick before any signal receiver does.
        if (onDeviceTick) onDeviceTick(report);
        QMetaObject::invokeMethod(
            this, [this, report] { emit tickReported(report); }, Qt::QueuedConnection);
    };
    callbacks.onRequest = [this](const RequestOutcome& outcome) {
        QMetaObject::invokeMethod(
            this, [this, outcome] { emit requestDone(outcome); }, Qt::QueuedConnection);
    };
    callbacks.onExchange = std::move(onExchange);
    engine_ = std::make_unique<EngineThread>(std::move(backend), settings, locale, std::move(callbacks));
}

EngineBridge::~EngineBridge()
{
    engine_.reset();  // joins the device thread before the signals' target goes
}

}  // namespace kvrns::dashboard
