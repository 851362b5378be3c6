// Where the dashboard's line to kvrns-cli lives, and who may be at its other
// end. The line and the single-instance lock sit in a folder private to the
// user, keyed by the numeric user id: another local user can neither take
// the name first nor listen in, and both ends check that the process at the
// other end belongs to the same user.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace kvrns::owner {

using Environment = std::function<const char*(const char*)>;

// $XDG_RUNTIME_DIR/kvrns when XDG_RUNTIME_DIR is an absolute path, else
// /tmp/kvrns-UID; on Windows the Local AppData folder's kvrns.
std::string privateFolder(const Environment& env, unsigned uid);

// Where the lock and the lines may live, in order of preference: the private
// folder above, then $XDG_CACHE_HOME/kvrns-UID (else ~/.cache/kvrns-UID),
// which another user cannot take first when /tmp is shared.
std::vector<std::string> privateFolderCandidates(const Environment& env, unsigned uid);

// The candidates that are this user's own, made (0700) where missing, in
// order; `problems` says of each other one why not.
std::vector<std::string> usablePrivateFolders(const Environment& env, unsigned uid, std::string* problems);
std::vector<std::string> usablePrivateFolders(const std::vector<std::string>& candidates, unsigned uid,
                                              std::string* problems);
// The dashboard's line: a socket in the private folder, a pipe on Windows.
std::string dashboardSocketPath(const Environment& env, unsigned uid);
std::string dashboardLockPath(const Environment& env, unsigned uid);

// This process's user.
unsigned currentUid();

// Creates the folder with mode 0700 when it is missing and `create` is set.
// Empty when it is a real folder (no link) owned by `uid` that nobody else
// may enter; else why it is not to be trusted.
std::string securePrivateFolder(const std::string& folder, unsigned uid, bool create = true);

// Takes the single-instance lock: an open file locked exclusively, which
// the system lets go when the process ends however it ends. Nothing when
// another process holds it (`held` set) or it cannot be taken (`problem` set).
std::unique_ptr<platform::FileLock> takeInstanceLock(const std::string& path, bool* held, std::string* problem);

}  // namespace kvrns::owner
