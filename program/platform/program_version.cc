// The programs' version, from the CMake project's.
#include "program/platform/program_version.h"

namespace corvane {

const char kVersion[] = CORVANE_VERSION;

std::string WindowCaption() { return std::string("Corvane Diru ") + kVersion; }

}  // namespace corvane
