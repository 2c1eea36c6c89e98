# The shipping 32-bit build. Its tests run under 32-bit Wine (on this machine, or in the
# virtual machine that scripts/i686-stage.sh boots where the kernel cannot run 32-bit
# programs).
set(KW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
