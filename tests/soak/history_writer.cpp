// Test helper: records cycles to a history file as fast as it can, one a
// second of their own time after the last stored one, and reports each
// finished record with one byte on standard output. The durability test
// kills it at random moments.
//   kvrns_history_writer FILE
#include <unistd.h>

#include <cstdio>

#include "history/history_store.h"
#include "protocol/telemetry.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvrns_history_writer FILE\n");
        return 1;
    }
    using namespace kvrns;
    std::string error;
    auto store = history::HistoryStore::open(argv[1], history::HistoryStore::Mode::Write, &error);
    if (!store) {
        std::fprintf(stderr, "kvrns_history_writer: %s\n", error.c_str());
        return 2;
    }
    // Sequence numbers go on from the last stored cycle, so the test can
    // tell a lost cycle from one never written.
    const std::int64_t start = 1796083200000;
    std::int64_t next = store->lastMs() ? *store->lastMs() + 1000 : start;
    for (;;) {
        history::Sample s;
        s.timeMs = next;
        s.sequence = std::uint64_t((next - start) / 1000 + 1);
        s.answered = true;
        s.readings[telemetryIndex(&Telemetry::inputWatt)] = 100 + double(s.sequence % 50);
        if (!store->record(s, &error)) {
            std::fprintf(stderr, "kvrns_history_writer: %s\n", error.c_str());
            return 2;
        }
        next += 1000;
        if (::write(STDOUT_FILENO, "w", 1) != 1) return 0;  // nobody listens any more
    }
}
