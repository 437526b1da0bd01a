# Cross-builds for Windows x64 with Debian's MinGW-w64. The posix flavour of the
# compilers: the win32 one has no std::thread or std::mutex, which JUCE needs.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/WindowsX64Toolchain.cmake -DQUELFA_WINDOWS_DEPS=<prefix> ...
# QUELFA_WINDOWS_DEPS is the prefix that scripts/windows_deps.sh fills.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUELFA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELFA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELFA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELFA_MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${QUELFA_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB /usr/bin/${QUELFA_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Indexer")

# Checks that CMake compiles on the side see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELFA_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELFA_MINGW_TRIPLE} ${QUELFA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and the tests run the Windows programs under wine (Debian 12's
# /usr/bin/wine runs 64-bit programs).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)

# Everything static, so the module and the tools import only Windows' own DLLs
# (without -static they would need libwinpthread-1.dll beside the host).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Debian's JUCE is found through the build machine's own CMake folder; its
# juceaide is a Linux program that runs on the build machine as it is.
file(GLOB QUELFA_DEBIAN_JUCE_DIRS /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
if(QUELFA_DEBIAN_JUCE_DIRS)
    list(GET QUELFA_DEBIAN_JUCE_DIRS 0 QUELFA_DEBIAN_JUCE_DIR)
    set(JUCE_DIR ${QUELFA_DEBIAN_JUCE_DIR} CACHE PATH "Debian's JUCE CMake package")
endif()
