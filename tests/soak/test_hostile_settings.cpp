// Settings files no program of ours would write, read from real files: each
// loads by the reading rules or is refused, none crashes or hangs, and
// reading never changes the file.
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "support/temp_dir.h"

namespace kvrns::settings {
namespace {

using test::readFile;
using test::TempDir;

// Writes each hostile settings text to its own file and loads it twice through loadSettings, once
// without and once with the create flag. Each case states whether it should load, how many values
// it should give and what one chosen field should read as. A loaded result must still yield a rail
// mode, and viewOf must run on it without crashing. After both loads, the file's bytes must equal
// what was written.
const NumberLocale kDot{'.'};
const NumberLocale kComma{','};
const std::string kDefault(kDefaultLine);

// Starts from defaultValues, so only the one field differs from the defaults.
std::string withField(int field, const std::string& text)
{
    SettingValues values = defaultValues();
    values[static_cast<std::size_t>(field)] = text;
    return settingsLine(values);
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The count, field and expected members are checked only when loads is true; refused cases leave
// them at their zero or empty defaults.
struct Hostile {
    const char* name;
    std::string content;
    NumberLocale locale;
    bool loads;
    std::size_t count = 0;  // values loaded
    int field = 0;          // and one of them, as read
    std::string expected{};
};

std::vector<Hostile> hostileFiles()
{
    // 10 << 20 is 10 485 760 nines: one line with no separator at all.
    const std::string tenMegabytes = repeated("9", 10 << 20);
    std::string nulInside = kDefault;
    // Puts a NUL byte in place of one character inside a field; the expected Ovp3V3 value, a NUL
    // followed by ".9", shows that the reader keeps the byte rather than ending the field there.
    nulInside[kDefault.find("3.9")] = '\0';
    // Worked counts: the default line holds 24 values, and lines from withField load 25. Appending
    // 10000 − 24 pieces of ";7" gives 10000 values, the last at index 9999. The 5-byte garbage
    // piece holds one ';', so 40 copies give 41 fields.
    return {
        {"empty", "", kDot, false},
        {"onlyLineEnds", "\r\n\n\r\n", kDot, false},
        {"hugeLineNoSeparator", tenMegabytes, kDot, false},
        {"hugeField", withField(Co2Factor, tenMegabytes), kDot, false},  // over the size a settings file may have
        {"nulBytesInside", nulInside, kDot, true, 24, Ovp3V3, std::string("\0.9", 3)},
        {"onlyNulBytes", std::string(4096, '\0'), kDot, false},
        {"tenThousandFields", kDefault + repeated(";7", 10000 - 24), kDot, true, 10000, 9999, "7"},
        {"nonNumericEverywhere", repeated("x;", 23) + "x", kDot, true, 24, RailMode, "x"},
        {"railMode1e400", withField(RailMode, "1e400"), kDot, false},
        {"railModeBeyond16Bits", withField(RailMode, "40000"), kDot, false},
        {"railModeNegativeExponent", withField(RailMode, "1e-400"), kDot, true, 25, RailMode, "1e-400"},
        {"decimalCommaInDotLocale", withField(WarnVolt3V3, "3,75"), kDot, true, 25, WarnVolt3V3, "3,75"},
        {"decimalPointInCommaLocale", kDefault, kComma, true, 24, WarnVolt3V3, "3,75"},
        {"binaryGarbage", repeated(std::string("\xFF\xFE;\x01\x80", 5), 40), kDot, true, 41, 1, "\x01\x80\xFF\xFE"},
    };
}

TEST(HostileSettings, LoadByTheReadingRulesOrAreRefused)
{
    TempDir dir;
    for (const Hostile& c : hostileFiles()) {
        SCOPED_TRACE(c.name);
        const auto path = dir.file(std::string(c.name) + ".txt", c.content);
        // Both flag values run on the same file, so the byte check after the loop also covers a
        // load that was allowed to create.
        for (const bool create : {false, true}) {
            const ReadOutcome outcome = loadSettings({path, create}, c.locale);
            ASSERT_EQ(outcome.values.has_value(), c.loads) << outcome.detail;
            if (!c.loads) {
                EXPECT_FALSE(outcome.detail.empty());
                continue;
            }
            ASSERT_EQ(outcome.values->size(), c.count);
            EXPECT_EQ((*outcome.values)[static_cast<std::size_t>(c.field)], c.expected);
            // viewOf's result is discarded; the call only has to finish.
            EXPECT_TRUE(railModeOf(*outcome.values).has_value());
            viewOf(*outcome.values, *railModeOf(*outcome.values), c.locale);
        }
        EXPECT_EQ(readFile(path), c.content) << "reading changed the file";
    }
}

TEST(HostileSettings, UnreadablePathsAreRefused)
{
    TempDir dir;
    // Refusal shows as empty values both for a path that does not exist and for one that names a
    // folder.
    EXPECT_FALSE(readSettingsFile(dir.path() / "missing.txt", kDot).values);
    EXPECT_FALSE(readSettingsFile(dir.path(), kDot).values) << "a folder is not a settings file";
}

}  // namespace
}  // namespace kvrns::settings
