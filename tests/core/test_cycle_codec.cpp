// The compact forms of stored cycles: every value back exactly, absent ones
// absent, whatever the values; damaged bytes refused, never misread; and the
// size a day of a real supply's readings takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "history/cycle_codec.h"

namespace kvrns::history {
namespace {

// Cycles as a supply gives them: steady readings, drifting ones, a silent
// cycle with nothing read, a reading that comes and goes, a warning.
std::vector<StoredCycle> dayLike(int count, std::int64_t start = 1796083200000)
{
    std::vector<StoredCycle> cycles;
    for (int i = 0; i < count; ++i) {
        StoredCycle c;
        c.timeMs = start + i * 1000 + (i % 7 == 3 ? 3 : 0);  // a late cycle now and then
        c.sequence = std::uint64_t(100 + i);
        c.answered = i % 50 != 25;
        if (c.answered) {
            const double load = 200 + 30 * std::sin(i / 47.0);
            c.energyMillijoules = std::llround(load / 0.92 * 1000);
            for (std::size_t r = 0; r < kReadingCount; ++r) c.hundredths[r] = 1210 + std::int64_t(r);
            c.hundredths[2] = std::llround(load / 0.92 * 100);
            c.hundredths[3] = std::llround(load);
            if (i % 9 == 0) c.hundredths[7].reset();
        }
        if (i == 17) c.warnings = {{warnings::WarningKind::OverCurrent, 3}};
        cycles.push_back(c);
    }
    return cycles;
}

TEST(CycleCodec, BlocksGiveBackEveryValueExactly)
{
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    std::vector<StoredCycle> extremes(4);
    extremes[0].timeMs = -5;
    extremes[1].timeMs = kHuge;
    extremes[1].sequence = std::numeric_limits<std::uint64_t>::max();
    extremes[2].timeMs = std::numeric_limits<std::int64_t>::min();
    extremes[3].timeMs = 0;
    for (auto& c : extremes) c.hundredths[0] = kHuge;
    extremes[2].hundredths[0] = std::numeric_limits<std::int64_t>::min();
    extremes[1].energyMillijoules = -kHuge;

    std::mt19937_64 random(7);
    std::vector<StoredCycle> noise(300);
    for (auto& c : noise) {
        c.timeMs = std::int64_t(random());
        c.sequence = random();
        c.answered = random() & 1;
        for (auto& v : c.hundredths)
            if (random() % 3) v = std::int64_t(random()) >> (random() % 64);
    }

    struct Case {
        const char* name;
        std::vector<StoredCycle> cycles;
    } cases[] = {
        {"none", {}},           {"one", dayLike(1)}, {"ten minutes of a supply", dayLike(600)},
        {"extremes", extremes}, {"noise", noise},
    };
    for (auto& c : cases) {
        for (auto& cycle : c.cycles) cycle.warnings.clear();  // a block leaves them to their table
        std::vector<StoredCycle> back;
        ASSERT_TRUE(decodeBlock(encodeBlock(c.cycles), back)) << c.name;
        EXPECT_EQ(back, c.cycles) << c.name;
    }
}

TEST(CycleCodec, ASupplysReadingsTakeLessThanHalfAByteEach)
{
    const auto cycles = dayLike(600);
    const double perReading = double(encodeBlock(cycles).size()) / (600.0 * kReadingCount);
    EXPECT_LT(perReading, 0.5);
}

TEST(CycleCodec, DamagedBlocksAreRefused)
{
    const std::string block = encodeBlock(dayLike(600));
    std::vector<StoredCycle> out(1);
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(2), block.size() / 2, block.size() - 1})
        EXPECT_FALSE(decodeBlock(std::string_view(block).substr(0, cut), out)) << cut;
    std::string otherVersion = block;
    otherVersion[0] = char(9);
    EXPECT_FALSE(decodeBlock(otherVersion, out));
    std::string tooMany = block;
    tooMany[1] = char(0xFF);  // a count the bytes cannot hold
    EXPECT_FALSE(decodeBlock(tooMany, out));
    EXPECT_EQ(out.size(), 1u) << "nothing added from a refused block";
}

TEST(CycleCodec, RecordsAreReadUpToTheFirstTornOrDamagedOne)
{
    const auto cycles = dayLike(40);
    std::string log;
    std::vector<std::size_t> ends;
    for (const auto& c : cycles) {
        log += encodeRecord(c);
        ends.push_back(log.size());
    }
    std::size_t good = 0;
    EXPECT_EQ(decodeRecords(log, &good), cycles) << "warnings included";
    EXPECT_EQ(good, log.size());

    // Torn: cut inside the 31st record.
    const std::string torn = log.substr(0, ends[30] - 3);
    const auto tornBack = decodeRecords(torn, &good);
    ASSERT_EQ(tornBack.size(), 30u);
    EXPECT_EQ(good, ends[29]);
    EXPECT_EQ(tornBack.back(), cycles[29]);

    // Damaged: one byte of the 11th record's payload changed.
    std::string damaged = log;
    damaged[ends[9] + 8] ^= 0x10;
    EXPECT_EQ(decodeRecords(damaged).size(), 10u);
    EXPECT_TRUE(decodeRecords(std::string(100, '\0')).empty()) << "zeros are no record";
}

}  // namespace
}  // namespace kvrns::history
