/*
 * Runs an Engine on a thread of its own, fed by a request queue under mutex_. tick, fineTune,
 * switchRailMode and clearSetVolNum post requests, and a clock set by tickEvery posts ticks every
 * interval. cycleRunning_ keeps at most one tick queued or running; ticks posted meanwhile are
 * counted as skipped. While a cycle runs, the engine's between-exchanges hook drains the queued
 * non-tick requests, so user requests interleave with poll exchanges. Results reach the callbacks
 * on the engine thread.
 */
#include "protocol/engine_thread.h"

namespace kvrns {

EngineThread::EngineThread(std::unique_ptr<device::HidBackend> backend, settings::SettingsStore& settings,
                           NumberLocale locale, Callbacks callbacks, WallMillis wallClock)
    : backend_(std::move(backend)),
      settings_(settings),
      locale_(locale),
      callbacks_(std::move(callbacks)),
      wallClock_(std::move(wallClock)),
      thread_([this] { run(); })
{
}

EngineThread::~EngineThread()
{
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the lock so that the waiting predicate sees it. join then waits
        // for the request in hand, including a running cycle, to return.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void EngineThread::tick()
{
    post({Kind::Tick});
}
void EngineThread::tickEvery(std::chrono::milliseconds interval)
{
    {
        std::lock_guard lock(mutex_);
        tickInterval_ = interval;
        // The first tick is due one interval from now, not at once. clockChanged_ wakes a wait
        // already in progress so that it picks up the new deadline.
        nextTick_ = std::chrono::steady_clock::now() + interval;
        clockChanged_ = true;
    }
    wake_.notify_one();
}

void EngineThread::fineTune(int usbAdj, int step)
{
    post({Kind::FineTune, {usbAdj, step}});
}
void EngineThread::switchRailMode()
{
    post({Kind::RailMode});
}
void EngineThread::clearSetVolNum()
{
    post({Kind::ClearSetVolNum});
}

int EngineThread::skippedTicks() const
{
    std::lock_guard lock(mutex_);
    return skippedTicks_;
}

void EngineThread::post(Request request)
{
    {
        std::lock_guard lock(mutex_);
        // A tick arriving while another is queued or running is dropped and counted in
        // skippedTicks_.
        if (request.kind == Kind::Tick && cycleRunning_) {
            ++skippedTicks_;
            return;
        }
        // Set when the tick is queued; handle clears it after engine.tick returns.
        if (request.kind == Kind::Tick) cycleRunning_ = true;  // one cycle at a time, from now
        queue_.push_back(request);
    }
    wake_.notify_one();
}

void EngineThread::run()
{
    // The link and the engine live on the device thread alone.
    device::DeviceLink link(*backend_);
    // link and engine are locals of run, so engine_ points at a live engine only while run
    // executes.
    if (callbacks_.onExchange) link.setObserver(callbacks_.onExchange);
    Engine engine(link, settings_, locale_, wallClock_);
    engine_ = &engine;
    engine.setBetweenExchanges([this] { runUserRequests(); });
    // The first discovery runs before any request is taken from the queue.
    const bool present = engine.discover();
    if (callbacks_.onDiscovered) callbacks_.onDiscovered(present);

    while (true) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            // A new interval wakes the wait too, to wait for it instead.
            const auto ready = [this] { return stopping_ || !queue_.empty() || clockChanged_; };
            if (tickInterval_.count() > 0) {
                // wait_until returns false when the deadline passes with the predicate still
                // false. postDueTick then queues the tick, and the lines below take it at once.
                if (!wake_.wait_until(lock, nextTick_, ready)) postDueTick(lock);
            } else {
                // With no positive interval, only posted requests, a new interval or a stop wake
                // the thread.
                wake_.wait(lock, ready);
            }
            clockChanged_ = false;
            if (stopping_) break;
            // A wake from clockChanged_ alone finds the queue empty and waits again against the
            // new deadline.
            if (queue_.empty()) continue;
            request = queue_.front();
            queue_.pop_front();
        }
        handle(request);
    }
    engine_ = nullptr;
}

// The own clock's tick is due: queued as tick() would queue it, the next one
// an interval on; ticks a long cycle covered are skipped.
void EngineThread::postDueTick(std::unique_lock<std::mutex>& /*held*/)
{
    const auto now = std::chrono::steady_clock::now();
    if (now < nextTick_ || tickInterval_.count() <= 0) return;  // woken early, or stopped meanwhile
    // Example: interval 100 ms, deadline 1000, now 1250. late is 250 and covered is 2, so two
    // ticks are skipped and the next deadline becomes 1300.
    const auto late = now - nextTick_;
    const auto covered = late / tickInterval_;
    skippedTicks_ += static_cast<int>(covered);
    nextTick_ += tickInterval_ * (covered + 1);
    if (cycleRunning_) {
        ++skippedTicks_;
        return;
    }
    cycleRunning_ = true;
    queue_.push_back({Kind::Tick});
}

void EngineThread::runUserRequests()
{
    while (true) {
        Request request;
        {
            std::lock_guard lock(mutex_);
            // Ticks stay queued behind the running cycle's requests; the
            // cycle flag keeps new ones out.
            auto it = queue_.begin();
            while (it != queue_.end() && it->kind == Kind::Tick) ++it;
            // On stop, the running cycle gets no more user requests.
            if (it == queue_.end() || stopping_) return;
            request = *it;
            queue_.erase(it);
        }
        handle(request);
    }
}

void EngineThread::handle(const Request& request)
{
    Engine& engine = *engine_;
    switch (request.kind) {
        case Kind::Tick: {
            TickReport report = engine.tick();
            {
                std::lock_guard lock(mutex_);
                // The flag is cleared before onTick runs, so a tick posted from that callback is
                // accepted.
                cycleRunning_ = false;
            }
            if (callbacks_.onTick) callbacks_.onTick(report);
            break;
        }
        case Kind::FineTune: {
            // The outcome carries the state after the exchange, including the VolNum the supply
            // acknowledged.
            RequestOutcome outcome{request.tune, engine.fineTune(request.tune.usbAdj, request.tune.step), {}};
            outcome.state = engine.state();
            if (callbacks_.onRequest) callbacks_.onRequest(outcome);
            break;
        }
        case Kind::RailMode: {
            RequestOutcome outcome{RailModeRequest{}, engine.switchRailMode(), {}};
            outcome.state = engine.state();
            if (callbacks_.onRequest) callbacks_.onRequest(outcome);
            break;
        }
        case Kind::ClearSetVolNum: engine.clearSetVolNum(); break;
    }
}

}  // namespace kvrns
