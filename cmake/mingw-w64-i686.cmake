# Cross-builds the Windows programs as 32-bit programs with Debian's MinGW-w64. The program ships so:
# the host is a 32-bit program, and the same bitness shares its registry view and its
# type-library marshalling. Give it to CMake by absolute path, or use the preset:
#   cmake --preset windows
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
