# Cross build for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix). The programs link the compiler's runtime
# statically, so they run under Wine or on Windows without any DLL beside them.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-compilers.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian ships no GoogleTest built for Windows: build it from its source package.
set(E2S_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from /usr/src/googletest")

# Test programs run under Wine, in a prefix of the build's own, quietly and
# without a display, and without the prompts to install Mono or Gecko; a run
# that Wine ends before the program starts is tried again (wine-run.sh).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(E2S_WINE NAMES wine64 wine HINTS /usr/lib/wine)
    if(E2S_WINE)
        set(E2S_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix for the tests")
        set(CMAKE_CROSSCOMPILING_EMULATOR
            env "WINEPREFIX=${E2S_WINEPREFIX}" LC_ALL=C.UTF-8 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
                DISPLAY= bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${E2S_WINE})
    endif()
endif()
