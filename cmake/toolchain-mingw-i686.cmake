# The posix thread model: GoogleTest needs std::mutex; everything links statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KW_TRIPLE} ${CMAKE_CURRENT_LIST_DIR}/../.deps/${KW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests of this build run under 32-bit Wine (on this machine, or in the virtual machine
# that scripts/i686-stage.sh boots where the kernel cannot run 32-bit programs).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
