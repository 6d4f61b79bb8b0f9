# Toolchain for the Windows build: 64-bit Windows programs cross-compiled on
# Linux with mingw-w64, and run under Wine.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The compilers of the posix thread model: the default (win32) model has no
# std::mutex or std::thread, which GoogleTest and the meter need. Programs
# are linked statically, so that an exe needs only the DLLs every Windows
# has (KERNEL32, msvcrt, USER32, ...), not the compiler's own runtime DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 tree only, never from the
# Linux system's; programs (code generators and the like) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# The project asks for C++20 itself; this is for code built with this
# toolchain outside it.
if(NOT DEFINED CMAKE_CXX_STANDARD)
  set(CMAKE_CXX_STANDARD 20)
endif()

# Test programs run through Wine, in the build tree's private Wine prefix
# (testenv/wine, the same folder the "wine" test fixture of
# QuorvelTesting.cmake serves), which is made on first use.
get_filename_component(_quorvel_testenv_script ${CMAKE_CURRENT_LIST_DIR}/../tests/env/testenv.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_quorvel_testenv_script} run-wine ${CMAKE_BINARY_DIR}/testenv/wine)
