# The compilers of Debian's mingw-w64 for 64-bit Windows (package
# g++-mingw-w64-x86-64-posix) and where they find what they link. Shared by the
# project's cross build and by scripts/qt-windows, which builds Qt with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(E2S_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${E2S_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${E2S_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${E2S_MINGW_TRIPLE}-windres)

# Appended, not set: a prefix given on the command line (the Windows Qt) must
# stay searchable, or find_package(Qt6) finds nothing.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${E2S_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
