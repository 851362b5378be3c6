/*
 * Reads, writes and locates the settings line, and interprets single fields of it. Reading joins
 * the text into one line, splits it at ';' and checks the count and the rail mode. Writing always
 * emits exactly 24 fields, each ending in ';', then CR LF, through an atomic replace.
 * locateSettings picks the path, and loadSettings creates a missing per-user file from a seed or
 * the default line before reading it.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/file_read.h"
#include "platform/folders.h"

namespace kvrns::settings {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLineEnd = "\r\n";

ReadOutcome refuse(std::string detail)
{
    return {std::nullopt, std::move(detail)};
}

std::string withUnit(const std::string& text, std::string_view unit)
{
    return text + std::string(unit);
}

std::string asFixed2(const std::string& text, NumberLocale locale)
{
    // Numbers get two decimals, so 3.9 becomes 3.90; other text stays as it is.
    const auto number = parseNumber(text, locale);
    return number ? formatFixed(*number, 2, locale) : text;
}

}  // namespace

ReadOutcome parseSettingsText(std::string_view text, NumberLocale locale)
{
    std::string joined;
    joined.reserve(text.size());
    // Line breaks anywhere are dropped, so 1;2, then CR LF, then ;3 reads as 1;2;3.
    for (const char c : text)
        if (c != '\r' && c != '\n') joined += c;
    // Every field is affected, text fields too, so 3.9 becomes 3,9.
    if (locale.decimalSeparator == ',') std::replace(joined.begin(), joined.end(), '.', ',');

    SettingValues values;
    std::size_t start = 0;
    while (true) {
        // Each piece before a ';' is kept, then the tail after the last one. kDefaultLine's 23
        // separators give 24 values, and a trailing ';' adds an empty 25th. Empty text gives one
        // empty value, which is refused.
        const std::size_t semicolon = joined.find(';', start);
        values.push_back(joined.substr(start, semicolon - start));
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
    }
    // More than 24 values pass; settingsLine drops the extras when writing.
    if (values.size() < kFieldCount)
        return refuse("the settings hold " + std::to_string(values.size()) + " values where " +
                      std::to_string(kFieldCount) + " are needed");
    if (!railModeOf(values)) return refuse("the rail mode (field 21) is not a number the program can hold");
    return {std::move(values), {}};
}

ReadOutcome readSettingsFile(const fs::path& path, NumberLocale locale)
{
    FileText file = readRegularFile(path, kMaxFileBytes);
    if (!file.text) return refuse(path.string() + " " + file.problem);
    return parseSettingsText(*file.text, locale);
}

std::string settingsLine(const SettingValues& values)
{
    std::string line;
    // Missing fields are written as empty and fields past 23 are dropped, so the line always has
    // 24 separators.
    for (int i = 0; i < kFieldCount; ++i) {
        if (static_cast<std::size_t>(i) < values.size()) line += values[static_cast<std::size_t>(i)];
        line += ';';
    }
    return line;
}

WriteStatus writeSettingsLine(const fs::path& path, std::string_view line, std::string* error)
{
    std::string content(line);
    content += kLineEnd;
    return writeFileAtomically(path, content, error, NewFile::Private);
}

WriteStatus writeSettingsFile(const fs::path& path, const SettingValues& values, std::string* error)
{
    return writeSettingsLine(path, settingsLine(values), error);
}

SettingValues defaultValues()
{
    // The default line has 24 values and rail mode 1, so the parsed values are always present.
    return *parseSettingsText(kDefaultLine, NumberLocale{}).values;
}

std::optional<int> railModeOf(const SettingValues& values)
{
    // Fewer than 22 values leave no field 21, and toInt16 refuses numbers beyond 16 bits.
    if (values.size() <= RailMode) return std::nullopt;
    return toInt16(leadingNumber(values[RailMode]));
}

int introFlagOf(const SettingValues& values)
{
    if (values.empty()) return 0;
    return toInt16(leadingNumber(values[NoIntroNotice])).value_or(0);
}

std::string introOffLine(const SettingValues& values)
{
    SettingValues off = values;
    if (!off.empty()) off[NoIntroNotice] = "1";
    return settingsLine(off);
}

std::string valueText(double value, NumberLocale locale)
{
    return shortestText(value, locale);
}

SettingsView viewOf(const SettingValues& v, int railMode, NumberLocale locale)
{
    SettingsView view;
    view.railMode = railMode;
    // Rail mode 0 leaves slot 3 of the current arrays empty. The values must hold all 24 fields,
    // because the indexes are not checked.
    view.secondRailShown = railMode != 0;
    for (int i = 0; i < 3; ++i) {
        // The 3V3, 5V and 12V1 fields of each group are adjacent, so field + i reaches each rail
        // in turn.
        view.GLabel_txt[i] = withUnit(v[Ocp3V3 + i], "A");
        view.HLabel_txt[i] = withUnit(v[WarnCur3V3 + i], "A");
        view.KLabel_txt[i] = withUnit(asFixed2(v[Ovp3V3 + i], locale), "V");
        view.LLabel_txt[i] = withUnit(asFixed2(v[WarnVolt3V3 + i], locale), "V");
        view.ILabel_txt[i] = asFixed2(v[InitVolt3V3 + i], locale);
    }
    if (view.secondRailShown) {
        view.GLabel_txt[3] = withUnit(v[Ocp12V2], "A");
        view.HLabel_txt[3] = withUnit(v[WarnCur12V2], "A");
    }
    return view;
}

SettingsLocation locateSettings(const std::optional<fs::path>& override, const fs::path& executableFolder,
                                const std::function<const char*(const char*)>& env)
{
    // An override is used as given and never created, so a missing file there makes the read fail.
    if (override) return {*override, false};
    std::error_code ec;
    const fs::path portable = executableFolder / kFileName;
    if (!executableFolder.empty() && fs::exists(portable, ec)) return {portable, false};

    const fs::path base = platform::configFolder(env).path;
    // With no configuration folder the portable path is returned even when it is absent; it is not
    // created, so loading then refuses.
    if (base.empty()) return {portable, false};  // nowhere else to look
    const fs::path seed =
        executableFolder.empty() ? fs::path{} : executableFolder / ".." / "share" / "kvrns" / kFileName;
    return {base / "kvrns" / kFileName, true, seed};
}

namespace {

// The line a new per-user file starts with. A seed that is missing or
// broken must not keep the program from starting: the built-in line stands in.
std::string firstLine(const fs::path& seedFile)
{
    std::error_code ec;
    // A failed check counts as no seed.
    if (seedFile.empty() || !fs::is_regular_file(seedFile, ec)) return std::string(kDefaultLine);
    const ReadOutcome seed = readSettingsFile(seedFile, NumberLocale{});
    // A valid seed is written back through settingsLine, so the new file holds exactly 24 fields.
    return seed.values ? settingsLine(*seed.values) : std::string(kDefaultLine);
}

}  // namespace

ReadOutcome loadSettings(const SettingsLocation& location, NumberLocale locale)
{
    std::error_code ec;
    if (location.createIfMissing && !fs::exists(location.path, ec)) {
        const fs::path folder = location.path.parent_path();
        // create_directories returns false both for an existing folder and on failure; only a set
        // error code refuses.
        if (!folder.empty() && !fs::create_directories(folder, ec) && ec)
            return refuse("cannot create the folder " + folder.string() + ": " + ec.message());
        std::string error;
        if (writeSettingsLine(location.path, firstLine(location.seedFile), &error) != WriteStatus::Ok)
            return refuse("cannot create " + location.path.string() + ": " + error);
    }
    return readSettingsFile(location.path, locale);
}

std::optional<int> tuneStepOf(std::string_view text, NumberLocale locale)
{
    const auto value = parseNumber(text, locale);
    // Only whole numbers pass: 6.0 equals its truncation and passes, 4.5 does not. The value must
    // then lie from 1 to 9.
    if (!value || *value != static_cast<double>(static_cast<long long>(*value)) || *value < 1 || *value > 9)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::string_view fieldName(int field)
{
    static constexpr std::string_view kNames[kFieldCount] = {
        "NoIntroNotice", "Ocp3V3",      "Ocp5V",       "Ocp12V1",     "Ocp12V2",    "WarnCur3V3",
        "WarnCur5V",     "WarnCur12V1", "WarnCur12V2", "Ovp3V3",      "Ovp5V",      "Ovp12V",
        "WarnVolt3V3",   "WarnVolt5V",  "WarnVolt12V", "TuneStep3V3", "TuneStep5V", "TuneStep12V",
        "InitVolt3V3",   "InitVolt5V",  "InitVolt12V", "RailMode",    "Co2Factor",  "ElectricityFare"};
    // Any number outside 0 to 23 gives "?".
    return field >= 0 && field < kFieldCount ? kNames[field] : std::string_view{"?"};
}

}  // namespace kvrns::settings
