/*
 * Finds the user a process runs as by reading its token's user SID as text, and builds from the
 * current user's SID a protected security descriptor granting full access to that user and the
 * system. The descriptor is allocated by the conversion call, freed with LocalFree in the
 * destructor, and handed out through attributes() only once built. The file also converts between
 * UTF-8 and wide strings and turns Windows error codes into message text and errno values.
 */
#include "platform/windows/user.h"

#include <sddl.h>

#include <cerrno>
#include <vector>

namespace kvrns::platform::windows {
namespace {

std::wstring tokenUserSid(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call is a size query: it fails and leaves the needed byte count in size. The
    // buffer gets at least one byte so data() is usable even if size stays 0.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    std::wstring text;
    // If this second call fails (size 0 included), text stays empty, so callers see an unknown
    // user as an empty string.
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

}  // namespace

std::wstring currentUserSid()
{
    return tokenUserSid(GetCurrentProcess());
}

std::wstring processUserSid(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return {};
    std::wstring sid = tokenUserSid(process);
    CloseHandle(process);
    return sid;
}

PrivateSecurity::PrivateSecurity()
{
    const std::wstring sid = currentUserSid();
    // Without a SID, or if the conversion below fails, descriptor_ stays null and attributes()
    // returns null.
    if (sid.empty()) return;
    // Protected (no inherited entries): the user and the system, nobody else.
    const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
        return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

PrivateSecurity::~PrivateSecurity()
{
    if (descriptor_) LocalFree(descriptor_);
}

std::wstring wide(const std::string& text)
{
    // The first call measures the output in wide characters; the second writes into the string
    // sized from that count.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string narrow(const std::wstring& text)
{
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::string errorText(DWORD error)
{
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // FormatMessageA returns 0 when it has no text for the code; the fallback then reads, for
    // example, "Windows error 1234".
    std::string out = length ? std::string(text, length) : "Windows error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

int errnoOf(DWORD error)
{
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_DISK_FULL: return ENOSPC;
        // Every code not listed above is reported as EIO.
        default: return EIO;
    }
}

}  // namespace kvrns::platform::windows
