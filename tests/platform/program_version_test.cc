// The programs' title and version, as the CMake project gives it.
#include "program/platform/program_version.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ProgramVersionTest, CaptionCarriesTitleAndVersion) {
  EXPECT_EQ(WindowCaption(), "Corvane Diru " CORVANE_PROJECT_VERSION);
}

}  // namespace
}  // namespace corvane
