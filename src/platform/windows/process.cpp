/*
 * Starts a child on Windows: argv is joined into one quoted command line, this process's
 * environment is copied with the additions replacing entries of the same name, standard input is
 * NUL, and output and errors are duplicated from this process's own. The child is created
 * suspended, put into a new job object and only then resumed, so ending the job also ends anything
 * it started. waitFor records the exit code once, end() terminates the job, and howItEnded reads
 * what was recorded. The destructor blocks until the child ends.
 */
#include "platform/process.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/user.h"

namespace kvrns::platform {
namespace {

using windows::wide;

// One argument quoted as the C runtime's parser reads it back: backslashes
// are literal except before a quote.
std::wstring quoted(const std::wstring& argument)
{
    // An argument with no blank, tab, newline, vertical tab or quote passes as it is; an empty one
    // still gets quotes, so it survives as an argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Backslashes before a quote are doubled and one more escapes the quote: in a\"b, the
            // single backslash becomes three, giving "a\\\"b".
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += *it;
    }
    return out + L"\"";
}

std::wstring commandLine(const std::vector<std::string>& argv)
{
    std::wstring line;
    for (const std::string& argument : argv) line += (line.empty() ? L"" : L" ") + quoted(wide(argument));
    return line;
}

// This program's environment with the additions, as CreateProcessW takes it.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& added)
{
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    // The block is a run of NUL-ended entries, closed by an empty one.
    for (const wchar_t* entry = current; entry && *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const auto& pair) {
            const std::wstring name = wide(pair.first) + L"=";
            // Names compare without regard to case, and with the "=" included, so an added PATH
            // replaces Path but leaves PATHEXT alone.
            return _wcsnicmp(text.c_str(), name.c_str(), name.size()) == 0;
        });
        if (!replaced) block += text + L'\0';
    }
    if (current) FreeEnvironmentStringsW(current);
    for (const auto& [name, value] : added) block += wide(name) + L"=" + wide(value) + L'\0';
    return block + L'\0';
}

// Copies a standard handle as inheritable; nullptr when there is none or the copy fails.
HANDLE inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (!handle || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

struct ChildProcess::State {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    bool ended = false;
    DWORD exitCode = 0;
    bool endedByUs = false;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::vector<std::pair<std::string, std::string>>& environment,
                                                  std::string* error)
{
    std::wstring line = commandLine(argv);
    std::wstring env = environmentBlock(environment);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE input =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE output = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    const HANDLE errors = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION started{};
    // Started suspended, so it is in its job before it can start anything.
    const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, env.data(),
                                   nullptr, &startup, &started);
    // Read before the CloseHandle calls below, which may change the last error.
    const DWORD failure = GetLastError();
    // This process's copies are closed whether or not the child started; the child holds its own
    // inherited ones.
    for (HANDLE handle : {input, output, errors})
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!ok) {
        if (error) *error = windows::errorText(failure);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->process = started.hProcess;
    state->job = CreateJobObjectW(nullptr, nullptr);
    // Without a job the child runs in none, and end() falls back to TerminateProcess.
    if (state->job) AssignProcessToJobObject(state->job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::~ChildProcess()
{
    waitFor(INFINITE);
    if (state_->job) CloseHandle(state_->job);
    CloseHandle(state_->process);
}

bool ChildProcess::waitFor(std::int64_t ms)
{
    if (state_->ended) return true;
    // A negative wait, or one of at least INFINITE, waits without limit; 1500 waits 1.5 s.
    const DWORD wait = ms < 0 || ms >= INFINITE ? INFINITE : static_cast<DWORD>(std::max<std::int64_t>(ms, 0));
    if (WaitForSingleObject(state_->process, wait) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(state_->process, &state_->exitCode);
    state_->ended = true;
    return true;
}

void ChildProcess::askToEnd()
{
    // Windows has no way to ask, so this ends the job at once.
    end();
}

void ChildProcess::end()
{
    if (state_->ended) return;
    state_->endedByUs = true;
    // Every process in the job gets exit code 1.
    if (state_->job)
        TerminateJobObject(state_->job, 1);
    else
        TerminateProcess(state_->process, 1);
}

std::string ChildProcess::howItEnded()
{
    // An exit code of 0 reads as ending well; a child ended by end() has code 1 and reads as "was
    // ended".
    if (state_->exitCode == 0) return {};
    if (state_->endedByUs) return "was ended";
    return "ended with exit status " + std::to_string(state_->exitCode);
}

}  // namespace kvrns::platform
