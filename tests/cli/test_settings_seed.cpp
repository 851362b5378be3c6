/*
 * Tests where the settings file comes from on first use. locateSettings is given the fixture's
 * `usr/bin` folder and an environment lookup that answers only XDG_CONFIG_HOME with a temporary
 * config folder. loadSettings then copies the installed seed into `config/kvrns/TALVORN.txt` when
 * no user file exists. It writes the built-in line when the seed is broken or missing, and leaves
 * an existing user file alone. A last test checks that the packaged seed equals the built-in line.
 */
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "support/temp_dir.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;
using test::readFile;

const std::string kSingleRail = "0;22;22;50;35;22;22;50;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;0;0;0;";

// The folders mirror an installed layout: the seed sits at `bin/../share/kvrns/TALVORN.txt`.
struct SeedFixture : testing::Test {
    test::TempDir dir;
    fs::path bin = dir.path() / "usr" / "bin";
    fs::path seed = dir.path() / "usr" / "share" / "kvrns" / "TALVORN.txt";
    fs::path config = dir.path() / "config";
    // The lookup below returns `configText.c_str()`, so the string must live as a member that
    // outlives each call.
    std::string configText = config.string();

    SeedFixture()
    {
        fs::create_directories(bin);
        fs::create_directories(seed.parent_path());
    }
    settings::SettingsLocation locate()
    {
        // No explicit settings path is given (std::nullopt), and every variable other than
        // XDG_CONFIG_HOME reads as unset.
        return settings::locateSettings(std::nullopt, bin, [this](const char* name) -> const char* {
            return std::string(name) == "XDG_CONFIG_HOME" ? configText.c_str() : nullptr;
        });
    }
};

#if !defined(_WIN32)  // the XDG folders; Windows seeds its Known Folder, tested by the installer
TEST_F(SeedFixture, ANewUserStartsFromTheInstalledDefaults)
{
    std::ofstream(seed, std::ios::binary) << kSingleRail << "\r\n";
    const auto location = locate();
    // The expected path keeps its `..` spelling, so the comparison is against the path as built
    // from bin, not a normalised one.
    EXPECT_EQ(location.seedFile, bin / ".." / "share" / "kvrns" / "TALVORN.txt");
    const auto loaded = settings::loadSettings(location, NumberLocale{});
    ASSERT_TRUE(loaded.values) << loaded.detail;
    EXPECT_EQ(readFile(config / "kvrns" / "TALVORN.txt"), kSingleRail + "\r\n");
    EXPECT_EQ((*loaded.values)[settings::RailMode], "0");
}
#endif

#if !defined(_WIN32)  // the XDG folders; Windows seeds its Known Folder, tested by the installer
TEST_F(SeedFixture, ABrokenOrMissingSeedFallsBackToTheBuiltInLine)
{
    const std::string builtIn = std::string(settings::kDefaultLine) + "\r\n";
    // Two cases: a seed of only three fields, and no seed at all (the empty string means nothing
    // is written).
    for (const std::string& seedText : {std::string("0;1;2\r\n"), std::string()}) {
        // Both the user file and the seed are removed on each pass, so the first case cannot leave
        // a user file that the second would just read.
        fs::remove_all(config);
        fs::remove(seed);
        if (!seedText.empty()) std::ofstream(seed, std::ios::binary) << seedText;
        const auto loaded = settings::loadSettings(locate(), NumberLocale{});
        ASSERT_TRUE(loaded.values) << loaded.detail;
        EXPECT_EQ(readFile(config / "kvrns" / "TALVORN.txt"), builtIn);
    }
}
#endif

TEST_F(SeedFixture, AnExistingUserFileIsNeverReseeded)
{
    std::ofstream(seed, std::ios::binary) << kSingleRail << "\r\n";
    fs::create_directories(config / "kvrns");
    // The default line with an extra `;` differs from both the seed and the built-in line, so any
    // reseeding would change it.
    const std::string mine = std::string(settings::kDefaultLine) + ";\r\n";
    std::ofstream(config / "kvrns" / "TALVORN.txt", std::ios::binary) << mine;
    ASSERT_TRUE(settings::loadSettings(locate(), NumberLocale{}).values);
    EXPECT_EQ(readFile(config / "kvrns" / "TALVORN.txt"), mine);
}

TEST(SeedFile, TheShippedDefaultsAreTheBuiltInLine)
{
    // The shipped seed must match kDefaultLine plus `\r\n` exactly.
    EXPECT_EQ(readFile(KVRNS_SOURCE_DIR "/packaging/TALVORN.txt"), std::string(settings::kDefaultLine) + "\r\n");
}

}  // namespace
}  // namespace kvrns
