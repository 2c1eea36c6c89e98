# The part of the two MinGW toolchain files that they share; each sets KW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR, then includes this. The posix thread model: GoogleTest needs
# std::mutex; everything links statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KW_TRIPLE} ${CMAKE_CURRENT_LIST_DIR}/../.deps/${KW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests of the Windows builds run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
