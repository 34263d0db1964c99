// The creation of a file in place of one that is there, on Windows. Windows only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "program/platform/file_system.h"

namespace corvane {

// FileSystem::CreateReplacing of the Windows file system, with the new file made by
// create (the file system's CreateOutput; a test's own that fails). The file at path,
// where there is one, is moved aside first and deleted once create has returned; where
// create throws, it is moved back and the failure goes on to the caller. A file that
// another program keeps open sharing deletion (a log viewer) is moved all the same.
std::unique_ptr<WritableFile> CreateInPlaceOf(
    const std::string& path, const std::function<std::unique_ptr<WritableFile>()>& create);

}  // namespace corvane
