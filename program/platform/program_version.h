// The programs' version and title, which corvane, corvane-cli and corvane-db all show.
#pragma once

#include <string>

namespace corvane {

// The program's version ("2.2.0"): the project's version in CMake, written nowhere else.
extern const char kVersion[];

// "Corvane Diru " and kVersion.
std::string WindowCaption();

}  // namespace corvane
