// Ctrl+C, SIGTERM and a closed console window, for the commands that run
// until stopped: a stop never cuts a cycle in half, and comes through at
// once while waiting between cycles.
#pragma once

namespace kvrns::platform {

// From now on a stop request is held until waitUnlessStopped() takes it.
void catchStopRequests();

// Waits `seconds`; false as soon as a stop was requested (before or during).
bool waitUnlessStopped(double seconds);

// Keeps stop requests away from the calling thread (a helper thread): they
// are the main thread's to take.
void keepStopRequestsOffThisThread();

}  // namespace kvrns::platform
