// Starting with the desktop session on Windows: a shortcut to `kvrns.exe
// --tray` in the user's Startup folder, which the shell runs at sign-in.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "app/gui/autostart.h"

namespace kvrns::app {
namespace {

std::string hresultText(HRESULT result)
{
    // Thirty-two bytes hold "error 0x" and eight hex digits; %08lx pads with zeros, so a result of
    // 5 gives "error 0x00000005".
    char text[32];
    std::snprintf(text, sizeof text, "error 0x%08lx", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

// The environment reader is not used here; the Startup known folder is asked for, and is created
// if absent.
std::optional<std::filesystem::path> autostartFile(const std::function<const char*(const char*)>&)
{
    PWSTR folder = nullptr;
    std::optional<std::filesystem::path> file;
    if (SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, &folder) == S_OK)
        file = std::filesystem::path(folder) / "KVRNS.lnk";
    // The folder string is freed on every path; when the call fails it may be null, which
    // CoTaskMemFree accepts.
    CoTaskMemFree(folder);
    return file;
}

// Gives the command line as one string with the program path quoted, e.g. "C:\KVRNS\kvrns.exe"
// --tray; writeAutostart here sets path and arguments on the shortcut separately.
std::string autostartEntry(const std::filesystem::path& program)
{
    std::string entry = "\"";
    entry += program.string();
    entry += "\" --tray";
    return entry;
}

// On means only that the shortcut file exists; its target is not checked.
bool autostartEnabled(const std::filesystem::path& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

bool writeAutostart(const std::filesystem::path& file, const std::filesystem::path& program, std::string* problem)
{
    std::error_code ec;
    // An error here is not reported by itself; it is left to show up as a failed Save.
    std::filesystem::create_directories(file.parent_path(), ec);
    // COM is uninitialised at the end only when this call succeeded, including when the thread was
    // already initialised, so each successful call is balanced and a mode clash is left alone.
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link));
    // The setters' results are ignored; only creating the link, getting its IPersistFile and
    // saving decide success.
    if (SUCCEEDED(result)) {
        link->SetPath(program.c_str());
        link->SetArguments(L"--tray");
        link->SetWorkingDirectory(program.parent_path().c_str());
        link->SetDescription(L"Watches the power supply from the notification area");
        result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    }
    if (SUCCEEDED(result)) result = persist->Save(file.c_str(), TRUE);
    // Each interface is released only if it was obtained, in the reverse order of getting it.
    if (persist) persist->Release();
    if (link) link->Release();
    if (SUCCEEDED(started)) CoUninitialize();
    if (FAILED(result)) *problem = file.string() + ": the shortcut could not be made (" + hresultText(result) + ")";
    return SUCCEEDED(result);
}

}  // namespace kvrns::app
