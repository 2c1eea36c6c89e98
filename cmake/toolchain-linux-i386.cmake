# The portable code as the shipping build computes: 32-bit size_t, pointers and long, on
# i386 Linux (multilib compilers and Debian's i386 libraries). Its unit tests run on the
# kernel where it runs 32-bit programs, under user-mode emulation elsewhere
# (scripts/i686-emulation.sh). Only the portable areas are built (see CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(KW_LINUX32 ON CACHE BOOL "i386 Linux build of the portable code" FORCE)
