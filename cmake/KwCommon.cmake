# Shared settings: warnings as errors in our own code, static runtimes on Windows.
set(KW_WINDOWS OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(KW_WINDOWS ON)
endif()

# -DKW_FUZZ=ON (native, clang only): the fuzz configuration. Every library is built with
# AddressSanitizer and UndefinedBehaviorSanitizer, instrumented for libFuzzer, and only the
# libraries that the targets in tests/fuzz need are built (see scripts/fuzz.sh).
option(KW_FUZZ "build the libFuzzer targets with the sanitizers" OFF)
if(KW_FUZZ)
  if(KW_WINDOWS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KW_FUZZ needs the native configuration with clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# -DKW_SANITIZE=undefined (or address,undefined): every target built with those sanitizers,
# any finding fatal, for a configuration whose unit tests run under them.
set(KW_SANITIZE "" CACHE STRING "sanitizers for every target, e.g. address,undefined")
if(KW_SANITIZE)
  add_compile_options(-fsanitize=${KW_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KW_SANITIZE})
  # GCC's flow analysis reports the standard library's regex states as maybe uninitialised
  # once the sanitizers instrument them; a false report that -Werror would make fatal.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# kw_target_defaults(<target>): our warnings, and for Windows the static runtimes so that
# the plug-in imports system DLLs only.
function(kw_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter
                                           -Wno-missing-field-initializers)
  if(KW_WINDOWS)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                                                 NOMINMAX _WIN32_WINNT=0x0601)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

# kw_version_resource(<target> <description>): the Windows version resource (File ->
# Properties -> Details) of a program or library, with the project's version.
function(kw_version_resource target description)
  if(NOT KW_WINDOWS)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    get_target_property(suffix ${target} SUFFIX)
    if(NOT suffix)
      set(suffix ".dll")
    endif()
    set(KW_RC_FILETYPE 0x2)
  else()
    set(suffix ".exe")
    set(KW_RC_FILETYPE 0x1)
  endif()
  set(KW_RC_DESCRIPTION "${description}")
  set(KW_RC_INTERNAL_NAME "${name}")
  set(KW_RC_FILENAME "${name}${suffix}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# GoogleTest: Debian's package natively; built from its sources for the Windows targets.
function(kw_use_gtest)
  if(TARGET GTest::gtest_main)
    return()
  endif()
  if(KW_WINDOWS)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endfunction()

# kw_area_library(<target> [DEPS ...]): a static library of every .cpp in the calling
# folder; "*_win.cpp" files only in the Windows builds, "*_posix.cpp" only natively.
function(kw_area_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(KW_WINDOWS)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  kw_target_defaults(${target})
endfunction()

# Time limits of the Windows tests, scaled for the i686 build: where the kernel cannot run
# 32-bit programs its tests run under user-mode emulation, several times slower.
set(KW_TEST_TIMEOUT_SCALE 1)
if(KW_WINDOWS AND CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(KW_TEST_TIMEOUT_SCALE 3)
endif()
# kw_test_timeout(<test> <seconds>): the test's time limit on an x86_64 machine, scaled.
function(kw_test_timeout test seconds)
  math(EXPR scaled "${seconds} * ${KW_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endfunction()

# A test program whose tests passed except some skipped ends with this code
# (tests/skipped_tests.cpp): ctest shows it as skipped, not as passed.
set(KW_SKIPPED_EXIT_CODE 77)

# kw_add_gtest(<name> SOURCES ... DEPS ...): a GoogleTest executable registered with ctest
# (under Wine for the Windows builds, through the cross-compiling emulator).
function(kw_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kw_target_defaults(${name})
  if(TARGET kw_skipped_tests)
    target_link_libraries(${name} PRIVATE kw_skipped_tests)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${KW_SKIPPED_EXIT_CODE} ENVIRONMENT
                       "KW_SOURCE_DIR=${PROJECT_SOURCE_DIR};KW_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# kw_add_wine_server_test(<name> <source>... [NEEDS <target>...]): a Windows test program
# that drives the plug-in through the reference host under Wine. It needs the reference
# application server, which scripts/with-appserver.sh starts natively (from the native
# build) around it; NEEDS names the further targets it runs (picker libraries, servers).
if(KW_WINDOWS)
  set(KW_NATIVE_BUILD ${PROJECT_SOURCE_DIR}/build/native CACHE PATH "native build with the reference server")
endif()
function(kw_add_wine_server_test name)
  cmake_parse_arguments(ARG "" "" "NEEDS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kw_windriver GTest::gtest_main)
  kw_target_defaults(${name})
  add_dependencies(${name} KWTD08 kwhost ${ARG_NEEDS})
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-appserver.sh
                   ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:${name}> --gtest_color=no)
  kw_test_timeout(${name} 900)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${KW_SKIPPED_EXIT_CODE} ENVIRONMENT
    "KW_SOURCE_DIR=${PROJECT_SOURCE_DIR};KW_BINARY_DIR=${PROJECT_BINARY_DIR};KW_NATIVE_BUILD=${KW_NATIVE_BUILD}")
endfunction()
