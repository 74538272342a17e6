// The folders the agent keeps for its owner only, made ready before the
// browser starts: the browser's profile holds the marketplace login, and
// the snapshots of the browser views may show a QR code that logs in.
#pragma once

#include <sys/types.h>

#include <string>

namespace agent::app {

// Creates the folder (and its parents) with mode 0700 when it does not
// exist. An existing folder owned by `user` that others may enter is
// tightened to 0700; one owned by someone else is used as it is, with
// `warning` set (to show, even though the folder is usable) when others may
// enter it. False, with `error` set, when the folder is not usable; either
// may be null.
bool prepareProfileDirectory(const std::string& path, uid_t user, std::string* warning, std::string* error);

// The same for the folder of the browser views' snapshots.
bool prepareSnapshotDirectory(const std::string& path, uid_t user, std::string* warning, std::string* error);

}  // namespace agent::app
