# Cross-builds the Windows programs as 64-bit programs with Debian's MinGW-w64.
# It builds and is kept building; the program ships as the 32-bit build.
# Give it to CMake by absolute path, or use the preset:
#   cmake --preset windows-x64
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
