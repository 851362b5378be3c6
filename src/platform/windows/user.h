// The user this process runs as, for the Windows layer's own use: security
// descriptors that let only that user in, and the check that a process at
// the other end of a pipe is the same user.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace kvrns::platform::windows {

// The current user's SID as text ("S-1-5-21-..."); empty when unknown.
std::wstring currentUserSid();

// The SID as text of the user a process runs as; empty when it cannot be told.
std::wstring processUserSid(DWORD processId);

// Security attributes granting full access to the current user alone (and
// to the system), for files and pipes that are nobody else's business.
class PrivateSecurity {
public:
    PrivateSecurity();
    ~PrivateSecurity();
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// UTF-8 and the system's wide strings, both ways.
std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);

// A Windows error code as text, and as the errno value the callers report.
std::string errorText(DWORD error);
int errnoOf(DWORD error);

}  // namespace kvrns::platform::windows
