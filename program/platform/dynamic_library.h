// Loading a shared library by file name and looking a function up by name.
#pragma once

#include <string>

namespace corvane {

// The file name under which the program declares Lockweave: liblockweave.so.1, or
// Lockweave.dll on Windows. The system's loader searches for it in its usual places;
// on Windows only in the program's folder and the system folder, never the current one.
extern const char kLockweaveLibrary[];

// A handle of the loaded library, or nullptr with the loader's reason in *reason.
void* LoadDynamicLibrary(const std::string& file, std::string* reason);
// The address of the export name, or nullptr with the loader's reason in *reason.
void* FindLibraryExport(void* library, const char* name, std::string* reason);
void UnloadDynamicLibrary(void* library);

}  // namespace corvane
