# Toolchain for 32-bit Windows with MinGW-w64 (Debian g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Every Windows that runs this build requires SSE2 (Windows 8 and later), so the line
# scans take their SSE2 form; CORVANE_NO_SIMD still builds the portable one. Windows
# hands a 32-bit thread or callback a stack aligned to 4 bytes only: functions that keep
# SSE values on the stack align it themselves.
set(CMAKE_C_FLAGS_INIT "-msse2 -mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mincoming-stack-boundary=2")
