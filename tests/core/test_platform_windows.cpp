// What only Windows has: Known Folders, the program's own folder, DACLs on
// private files and pipe names that carry the user's SID.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>
#include <windows.h>

#include "alerts/alert_rules.h"
#include "history/history_store.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_line.h"
#include "platform/windows/user.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace kvrns::platform {
namespace {

namespace fs = std::filesystem;

fs::path knownFolder(const KNOWNFOLDERID& id)
{
    PWSTR path = nullptr;
    fs::path out;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) out = path;
    CoTaskMemFree(path);
    return out;
}

std::string narrowSid(const std::wstring& sid)
{
    return std::string(sid.begin(), sid.end());  // SIDs are ASCII
}

TEST(WindowsFolders, TheKnownFoldersNotWhatTheEnvironmentClaims)
{
    const Environment lying = [](const char* name) -> const char* {
        return std::string(name) == "APPDATA" || std::string(name) == "LOCALAPPDATA" ? "C:\\elsewhere" : nullptr;
    };
    EXPECT_EQ(configFolder(lying).path, knownFolder(FOLDERID_RoamingAppData));
    EXPECT_EQ(stateFolder(lying).path, knownFolder(FOLDERID_LocalAppData));
    EXPECT_FALSE(configFolder(lying).path.empty());
}

TEST(WindowsFolders, TheProgramsFolderIsWhereItsFileIs)
{
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    EXPECT_EQ(programFolder(nullptr), fs::path(self).parent_path());
}

TEST(WindowsLines, ThePipeNameCarriesThisUsersSid)
{
    const std::string sid = narrowSid(windows::currentUserSid());
    ASSERT_EQ(sid.rfind("S-1-", 0), 0u) << sid;
    EXPECT_EQ(lineAddress("C:\\ignored", "alerts.socket"), "\\\\.\\pipe\\kvrns-" + sid + "-alerts.socket");
}

// A process that took the name first is never joined: its clients would
// be served by it, not by us.
TEST(WindowsLines, ANameAlreadyListenedOnIsNotTakenOver)
{
    const std::string address = lineAddress({}, "test-taken-" + std::to_string(GetCurrentProcessId()));
    std::string problem;
    auto first = LocalListener::listen(address, &problem);
    ASSERT_TRUE(first) << problem;
    EXPECT_FALSE(LocalListener::listen(address, &problem));
    EXPECT_NE(problem.find("another process already listens under this name"), std::string::npos) << problem;
}

// The trace (and the lock, and a new history file) is this user's alone:
// a protected DACL with this user and the system, nothing inherited.
TEST(WindowsFiles, PrivateFilesLetInThisUserAndTheSystemOnly)
{
    test::TempDir dir;
    const fs::path path = dir.path() / "private";
    std::FILE* file = openPrivateForWriting(path);
    ASSERT_TRUE(file);
    std::fclose(file);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              ERROR_SUCCESS);
    LPWSTR sddl = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &sddl, nullptr));
    const std::wstring text(sddl);
    LocalFree(sddl);
    LocalFree(descriptor);
    // Each entry "(A;;rights;;;SID)" names this user or the system, nobody else.
    std::size_t entries = 0;
    for (std::size_t open = text.find(L'('); open != std::wstring::npos; open = text.find(L'(', open + 1)) {
        const std::wstring entry = text.substr(open, text.find(L')', open) - open);
        const std::wstring sid = entry.substr(entry.rfind(L';') + 1);
        EXPECT_TRUE(sid == L"SY" || sid == windows::currentUserSid()) << narrowSid(text);
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << narrowSid(text);
}

// Every per-user file of the programs lives under the Known Folders.
TEST(WindowsFolders, SettingsRulesAndHistoryGoToTheKnownFolders)
{
    const Environment none = [](const char*) -> const char* { return nullptr; };
    const fs::path roaming = knownFolder(FOLDERID_RoamingAppData);
    const fs::path local = knownFolder(FOLDERID_LocalAppData);
    const auto settings = settings::locateSettings(std::nullopt, fs::path("C:\\nowhere\\bin"), none);
    EXPECT_EQ(settings.path, roaming / "kvrns" / "TALVORN.txt");
    EXPECT_EQ(settings.seedFile, fs::path("C:\\nowhere\\bin") / ".." / "share" / "kvrns" / "TALVORN.txt");
    EXPECT_EQ(alerts::defaultRulesFile(none), roaming / "kvrns" / "alerts.toml");
    EXPECT_EQ(history::defaultHistoryFile(none), local / "kvrns" / "history.sqlite");
}

}  // namespace
}  // namespace kvrns::platform
