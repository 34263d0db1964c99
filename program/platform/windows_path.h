// What every Windows file of the platform layer needs at the system's boundary: the
// wide form of a path that works at any length, and the system's text of an error.
// Windows only.
#pragma once

#include <string>

namespace corvane {

// The path as the wide calls take it past 260 characters: made absolute (the current
// folder for a relative path, "." and ".." resolved, "/" read as "\"), then
// "\\?\C:\..." for a drive path and "\\?\UNC\server\share\..." for a share. A path
// already in the "\\?\" or "\\.\" form, and a device name (NUL, CON), stays as it is.
std::wstring SystemPath(const std::string& path);

// The system's message for a Win32 error code in the user's language, in UTF-8, without
// its line end and full stop, to follow "cannot open 'PATH': "; "error N" for a code
// the system has no message for.
std::string SystemErrorText(unsigned long error);

}  // namespace corvane
