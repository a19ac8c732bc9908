# What both MinGW-w64 toolchain files share (mingw-w64-i686.cmake, mingw-w64-x86_64.cmake):
# Debian's cross compilers with POSIX threads, which GCC 12 needs for std::thread and
# std::mutex. The including file sets CMAKE_SYSTEM_PROCESSOR and `triple` first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# Headers and sources may come from the build machine (header-only libraries, Duktape's
# source); libraries and packages only from the MinGW tree.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime, so that the programs need no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under Wine; the caller sets WINEPREFIX (scripts/windows does).
find_program(SWAPWRIGHT_WINE NAMES wine wine64)
if(SWAPWRIGHT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SWAPWRIGHT_WINE})
endif()

# pkg-config must not hand out the build machine's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# nlohmann-json is header-only: the build machine's copy serves, staged on its own.
if(EXISTS /usr/include/nlohmann/json.hpp)
  set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/windows/nlohmann-config CACHE PATH "")
endif()
