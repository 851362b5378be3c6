/*
 * Checks the settings text: values separated by ';' are read with a locale's decimal separator and
 * written back as 24 fields with a final ';' and CRLF. The tests also cover the rail mode read
 * from its field, the labels of the settings view, and the number forms that arrow steps produce.
 * The writer is checked to leave no temporary file, to keep the file's mode, to write through a
 * link to its target, and never to write through a link at a temporary name. Lookup order is an
 * explicit path, then a file beside the executable, then the per-user folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "settings/settings.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace kvrns::settings {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

// The two locales differ only in the decimal separator. kDefault holds 24 fields with no final
// ';'.
const NumberLocale kDot{'.'};
const NumberLocale kComma{','};
const std::string kDefault(kDefaultLine);

TEST(ReadSettings, AcceptedShapes)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
    };
    // A final ";\r\n" adds an empty 25th field. A CRLF right after a ';' adds no field, so the
    // broken text still has 24. Up to 30 values are accepted.
    const Case cases[] = {
        {"default", kDefault, 24},
        {"finalSemicolon", kDefault + ";\r\n", 25},
        {"brokenOverLines", "0;22;22;35;35;22;22;35;35;3.9;6.1;13.8;\r\n3.75;5.70;13.10;5;5;5;\n3.30;5.00;12.00;1;0;0",
         24},
        {"thirtyValues", kDefault + ";1;2;3;4;5;6", 30},
    };
    for (const auto& c : cases) {
        const auto outcome = parseSettingsText(c.text, kDot);
        ASSERT_TRUE(outcome.values) << c.name << ": " << outcome.detail;
        EXPECT_EQ(outcome.values->size(), c.count) << c.name;
        EXPECT_EQ((*outcome.values)[Ovp3V3], "3.9") << c.name;
        // settingsLine writes only the first 24 fields and a final ';', so the 25- and 30-field
        // inputs all give the default line.
        EXPECT_EQ(settingsLine(*outcome.values), kDefault + ";") << c.name;
    }
}

TEST(ReadSettings, RefusedShapes)
{
    // 23 fields are too few, and empty text has none.
    EXPECT_FALSE(
        parseSettingsText("0;22;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;1;0", kDot)
            .values);
    EXPECT_FALSE(parseSettingsText("", kDot).values);
    std::string huge = kDefault;
    // Puts 1e400 into the rail-mode field. It overflows a double, and that refuses the whole text.
    huge.replace(huge.find(";1;0;0"), 6, ";1e400;0;0");
    EXPECT_FALSE(parseSettingsText(huge, kDot).values);
}

TEST(ReadSettings, DecimalCommaLocaleReadsBothForms)
{
    // With the comma locale, the default's "3.75" is stored as "3,75". Text that already uses
    // commas is kept as written.
    auto values = *parseSettingsText(kDefault, kComma).values;
    EXPECT_EQ(values[WarnVolt3V3], "3,75");
    EXPECT_EQ(parseNumber(values[WarnVolt3V3], kComma), 3.75);
    values =
        *parseSettingsText("0;22;22;35;35;22;22;35;35;3,9;6,1;13,8;3,7;5,70;13,10;5;5;5;3,30;5,00;12,00;1;0;0", kComma)
             .values;
    EXPECT_EQ(parseNumber(values[WarnVolt3V3], kComma), 3.7);
    EXPECT_EQ(valueText(*parseNumber(values[WarnVolt3V3], kComma) + 0.05, kComma), "3,75");
}

TEST(RailMode, LeadingNumberOfFieldTwentyOne)
{
    auto values = defaultValues();
    // railModeOf reads the leading number. "1abc" gives 1, while "x" and "" give 0. "1.5" gives 2
    // but "0.5" gives 0, so halves do not all round the same way.
    for (const auto& [text, mode] : std::vector<std::pair<std::string, int>>{
             {"1", 1}, {"0", 0}, {"2", 2}, {"x", 0}, {"", 0}, {"1.5", 2}, {"0.5", 0}, {"1abc", 1}}) {
        values[RailMode] = text;
        EXPECT_EQ(railModeOf(values), mode) << text;
    }
}

TEST(SettingsView, ShowsUnitsAndHidesTheSecondRailInSingleMode)
{
    auto values = defaultValues();
    values[WarnVolt3V3] = "3.7";
    values[Ovp5V] = "six";
    auto view = viewOf(values, 1, kDot);
    EXPECT_EQ(view.GLabel_txt, (std::array<std::string, 4>{"22A", "22A", "35A", "35A"}));
    EXPECT_EQ(view.KLabel_txt, (std::array<std::string, 3>{"3.90V", "sixV", "13.80V"}));
    EXPECT_EQ(view.LLabel_txt, (std::array<std::string, 3>{"3.70V", "5.70V", "13.10V"}));
    EXPECT_EQ(view.ILabel_txt, (std::array<std::string, 3>{"3.30", "5.00", "12.00"}));
    // In mode 0 the second rail is hidden: its flag is false and slot 3 of the H and G labels is
    // empty.
    view = viewOf(values, 0, kDot);
    EXPECT_FALSE(view.secondRailShown);
    EXPECT_EQ(view.HLabel_txt[3], "");
    EXPECT_EQ(view.GLabel_txt[3], "");
}

TEST(ValueText, RunTimeFormsOfChangedValues)
{
    // Sums that carry floating-point error still print in short form. For example, 3.75 - 0.05
    // gives "3.7" and 13.1 - 0.1 gives "13".
    EXPECT_EQ(valueText(3.70 + 0.05, kDot), "3.75");
    EXPECT_EQ(valueText(3.75 - 0.05, kDot), "3.7");
    EXPECT_EQ(valueText(22, kDot), "22");
    EXPECT_EQ(valueText(13.1 - 0.1, kDot), "13");
}

TEST(WriteSettings, WritesTwentyFourFieldsAndCrLf)
{
    TempDir dir;
    // The file starts with 30 fields.
    const auto path = dir.file("TALVORN.txt", kDefault + ";1;2;3;4;5;6");
    auto values = *readSettingsFile(path, kDot).values;
    values[WarnCur3V3] = "21";
    ASSERT_EQ(writeSettingsFile(path, values), WriteStatus::Ok);
    // Only 24 fields are written, so the six extra values read from the file are dropped. The loop
    // then proves no temporary file was left beside it.
    EXPECT_EQ(readFile(path),
              "0;22;22;35;35;21;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;1;0;0;\r\n");
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "TALVORN.txt") << "left behind: " << entry.path();
}

TEST(WriteSettings, ReadOnlyFileIsRefusedAndLeftUntouched)
{
    TempDir dir;
    const auto path = dir.file("TALVORN.txt", kDefault);
    // The file is made read-only for everyone. The write must return AccessDenied, fill error, and
    // leave both the content and the loading intact.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto values = defaultValues();
    values[WarnCur3V3] = "19";
    std::string error;
    EXPECT_EQ(writeSettingsFile(path, values, &error), WriteStatus::AccessDenied);
    EXPECT_EQ(readFile(path), kDefault);
    EXPECT_TRUE(readSettingsFile(path, kDot).values);  // and it still loads
}

TEST(WriteSettings, AFailedWriteLeavesTheOldContentAndNoTemporary)
{
    TempDir dir;
    const auto path = dir.path() / "missing-folder" / "TALVORN.txt";
    // The folder does not exist, so the write fails and creates neither the file nor anything else
    // in dir.
    EXPECT_NE(writeSettingsFile(path, defaultValues()), WriteStatus::Ok);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

#if !defined(_WIN32)  // POSIX modes
TEST(WriteSettings, KeepsTheFilesPermissions)
{
    TempDir dir;
    const auto path = dir.file("TALVORN.txt", kDefault);
    const auto perms = fs::perms::owner_read | fs::perms::owner_write;
    // The owner-only mode is masked with perms::all and must survive the replacement.
    fs::permissions(path, perms);
    ASSERT_EQ(writeSettingsFile(path, defaultValues()), WriteStatus::Ok);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, perms);
}
#endif

#if !defined(_WIN32)  // symbolic links, which wine cannot make
// A settings file kept elsewhere behind a link (a dotfiles folder, say) is
// updated where it is, and the link stays a link.
TEST(WriteSettings, WritesThroughALinkAndKeepsIt)
{
    TempDir dir;
    const auto real = dir.file("dotfiles-TALVORN.txt", kDefault);
    // The target gets an owner-only mode so the test can check that writing through the link keeps
    // the target's mode.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    const auto link = dir.path() / "TALVORN.txt";
    fs::create_symlink(real, link);
    auto values = defaultValues();
    values[TuneStep12V] = "7";
    ASSERT_EQ(writeSettingsFile(link, values), WriteStatus::Ok);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(readSettingsFile(real, kDot).values->at(TuneStep12V), "7");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
#endif

#if !defined(_WIN32)  // symbolic links, which wine cannot make
// Links planted at the names the temporary file once had (FILE.tmp-PID-N)
// lead nowhere: the temporary is created anew, never through a link.
TEST(WriteSettings, ALinkAtATemporaryNameIsNeverFollowed)
{
    TempDir dir;
    const auto victim = dir.file("private.key", "secret\n");
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    const auto path = dir.file("TALVORN.txt", kDefault);
    const std::string pid = std::to_string(::getpid());
    for (int n = 0; n < 256; ++n)  // more than this process writes before
        fs::create_symlink(victim, dir.path() / ("TALVORN.txt.tmp-" + pid + "-" + std::to_string(n)));
    // Every temporary name this process could try is taken by a link, yet all eight writes must
    // succeed.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(writeSettingsFile(path, defaultValues()), WriteStatus::Ok);
    EXPECT_EQ(readFile(victim), "secret\n");
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
}
#endif

#if !defined(_WIN32)  // the XDG folders; Windows has its Known Folders test
TEST(LocateSettings, OverrideThenPortableThenPerUser)
{
    TempDir dir;
    // Takes the place of the environment lookup: HOME and XDG_CONFIG_HOME point inside dir, and
    // every other name is unset. The static strings keep each returned pointer valid after the
    // lambda returns.
    auto env = [&](const char* name) -> const char* {
        static std::string home, xdg;
        home = (dir.path() / "home").string();
        xdg = (dir.path() / "xdg").string();
        if (std::string(name) == "HOME") return home.c_str();
        if (std::string(name) == "XDG_CONFIG_HOME") return xdg.c_str();
        return nullptr;
    };
    const auto exeDir = dir.path() / "bin";
    fs::create_directories(exeDir);

    // An explicit path is used exactly as given and is never created.
    auto where = locateSettings(fs::path("/elsewhere/s.txt"), exeDir, env);
    EXPECT_EQ(where.path, "/elsewhere/s.txt");
    EXPECT_FALSE(where.createIfMissing);

    where = locateSettings(std::nullopt, exeDir, env);
    // With no override and no file beside the executable, the XDG folder is chosen. Loading then
    // creates the file from the default line with CRLF.
    EXPECT_EQ(where.path, dir.path() / "xdg" / "kvrns" / "TALVORN.txt");
    EXPECT_TRUE(where.createIfMissing);
    const auto loaded = loadSettings(where, kDot);
    ASSERT_TRUE(loaded.values) << loaded.detail;
    EXPECT_EQ(readFile(where.path), kDefault + "\r\n");

    // Once a file sits beside the executable, that portable copy wins over the per-user one.
    dir.file("bin/TALVORN.txt", kDefault);
    EXPECT_EQ(locateSettings(std::nullopt, exeDir, env).path, exeDir / "TALVORN.txt");

    // With XDG_CONFIG_HOME unset, the per-user path falls back to HOME/.config.
    auto noXdg = [&](const char* name) -> const char* {
        return std::string(name) == "XDG_CONFIG_HOME" ? nullptr : env(name);
    };
    EXPECT_EQ(locateSettings(std::nullopt, dir.path(), noXdg).path,
              dir.path() / "home" / ".config" / "kvrns" / "TALVORN.txt");
}
#endif

TEST(LoadSettings, AnExplicitFileThatIsMissingIsRefusedNotCreated)
{
    TempDir dir;
    const auto outcome = loadSettings({dir.path() / "nope.txt", false}, kDot);
    EXPECT_FALSE(outcome.values);
    EXPECT_FALSE(fs::exists(dir.path() / "nope.txt"));
}

TEST(SettingsStore, RailModeFollowsFieldTwentyOne)
{
    // A new store starts in rail mode 1. setRailMode writes the RailMode field as text, and
    // replace swaps in a whole value list that railMode then reads.
    SettingsStore store;
    EXPECT_EQ(store.railMode(), 1);
    store.setRailMode(0);
    EXPECT_EQ(store.value(RailMode), "0");
    auto values = defaultValues();
    values[RailMode] = "2";
    store.replace(values);
    EXPECT_EQ(store.railMode(), 2);
}

}  // namespace
}  // namespace kvrns::settings
