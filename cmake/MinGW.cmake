# Shared part of the MinGW-w64 toolchain files: Debian's compilers of the posix threads variant
# (which std::thread and std::mutex need) for the triple VELMORA_MINGW_TRIPLE, programs linked
# statically so that they run under Wine or on Windows without any of the compiler's DLLs.
#
# Packages are looked for in the compiler's own prefix and in the folders of
# VELMORA_MINGW_PREFIXES (a Qt for Windows, e.g.), so that find_package(Qt6) works without
# qt-cmake; the program's own tools (Qt's moc, uic, rcc) come from the host.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${VELMORA_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELMORA_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELMORA_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${VELMORA_MINGW_TRIPLE}-gcc-ar-posix ${VELMORA_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${VELMORA_MINGW_TRIPLE}-gcc-ranlib-posix
             ${VELMORA_MINGW_TRIPLE}-ranlib)

set(VELMORA_MINGW_PREFIXES "$ENV{VELMORA_MINGW_PREFIXES}" CACHE STRING
    "Further prefixes (;-separated) that hold libraries built for this Windows target")
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLE} ${VELMORA_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
