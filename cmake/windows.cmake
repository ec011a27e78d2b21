# The Windows program, its tests and the test tools, cross-compiled with MinGW-w64.

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
# A build of which nothing ships (the test command's 32-bit one: the release
# command builds the 64-bit program) goes without debug information, which
# no test reads (a third of the processor time of the program's largest
# files; -g changes no instruction the compiler makes), and so may read
# <windows.h> once for the program's Windows files (below). Only such a
# build: with a precompiled header GCC orders its debug information
# differently from build to build, and what ships must come out byte for
# byte the same.
option(RIZEZUVU_NO_DEBUG_INFO
  "Build without debug information, <windows.h> precompiled (for a build of which nothing ships)" OFF)
if(RIZEZUVU_NO_DEBUG_INFO)
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
endif()
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static -Wl,--dynamicbase -Wl,--nxcompat")
# Reproducible: no link time stamp in the PE header (and no folder's path in
# the objects: CMakeLists.txt).
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -Wl,--no-insert-timestamp")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -Wl,--high-entropy-va")
endif()

add_library(rizezuvu_win STATIC
  platform/framework_win.cpp
  platform/path_services_win.cpp
  platform/file_data_win.cpp
  platform/file_moves_win.cpp
  platform/file_names_win.cpp
  platform/folder_listing_win.cpp
  platform/private_folder_win.cpp
  platform/named_lock_win.cpp
  platform/error_codes_win.cpp
  platform/code_page_win.cpp
  platform/ini_file_win.cpp
  platform/system_error_win.cpp
  platform/message_loop_win.cpp
  platform/window_services_win.cpp
  platform/shell_open_win.cpp
  platform/system_library_win.cpp
  platform/standard_error_win.cpp
  platform/restart_removal_win.cpp
  platform/restart_manager_win.cpp
  platform/shutdown_block_win.cpp
  platform/event_log_win.cpp
  config/update_context_win.cpp
  config/seal_section_win.cpp
  product/installed_product_win.cpp
  install/content_install_win.cpp
  install/sealed_reading_win.cpp
  install/copies_ahead_win.cpp
  install/journal_files_win.cpp
  log/upgrade_log_win.cpp
  ui/msg_dialog_win.cpp
  ui/status_dialog_win.cpp
  ui/held_files_dialog_win.cpp)
target_include_directories(rizezuvu_win PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/res)
# The main product's upgrade code: one text file that the program and the
# fixture packages (tools/fixtures/make_fixture_msi.py) both read.
file(STRINGS ${CMAKE_SOURCE_DIR}/product/upgrade_code.txt RIZEZUVU_UPGRADE_CODE LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/product/upgrade_code.txt)
set_source_files_properties(product/installed_product_win.cpp PROPERTIES
  COMPILE_DEFINITIONS "RIZEZUVU_UPGRADE_CODE=\"${RIZEZUVU_UPGRADE_CODE}\"")
# Only KnownDLLs are imported; the common controls, the shell and shlwapi are
# loaded from System32 at run time (platform/system_library_win.h).
# uuid is a static library of interface ids, not a DLL.
target_link_libraries(rizezuvu_win PUBLIC rizezuvu_core user32 gdi32 uuid ntdll)
target_compile_options(rizezuvu_win PRIVATE ${PROJECT_WARNINGS})
# <windows.h> is most of what each of these files costs to compile (about a
# second of the 1.7 that a small one takes): a build without debug
# information reads it once, for these files and the application's (same
# options; none of them defines anything before the system's headers).
if(RIZEZUVU_NO_DEBUG_INFO)
  target_precompile_headers(rizezuvu_win PRIVATE <windows.h> <string> <vector>)
endif()

set(RESOURCE_FILE ${CMAKE_SOURCE_DIR}/res/RIZezuvu.rc)
# The manifest spells the version in its assemblyIdentity: written from
# res/RIZezuvu.manifest.in into the build's own folder, where the resource
# compiler finds it (rizezuvu_core's include folders).
configure_file(${CMAKE_SOURCE_DIR}/res/RIZezuvu.manifest.in ${RIZEZUVU_GENERATED_DIR}/RIZezuvu.manifest @ONLY)
set_source_files_properties(${RESOURCE_FILE} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/RIZezuvu.ico;${RIZEZUVU_GENERATED_DIR}/RIZezuvu.manifest;${CMAKE_SOURCE_DIR}/res/resource.h;${CMAKE_SOURCE_DIR}/res/version.h;${RIZEZUVU_BUILD_VERSION_H}")

# The program's own sources, shared by both builds of it below and by its
# tests: all but app/release_build.cpp, which tells a release build.
add_library(rizezuvu_app OBJECT
  app/upgrade_app_win.cpp
  app/upgrade_sequence_win.cpp
  app/status_progress_win.cpp
  app/held_files_box_win.cpp
  app/command_line_win.cpp)
target_link_libraries(rizezuvu_app PUBLIC rizezuvu_win)
target_compile_options(rizezuvu_app PRIVATE ${PROJECT_WARNINGS})
if(RIZEZUVU_NO_DEBUG_INFO)
  target_precompile_headers(rizezuvu_app REUSE_FROM rizezuvu_win)
endif()

# A release build runs only a package sealed for it (app/release_build.h):
# the release steps in README turn this on; off, an unsealed package runs.
option(RIZEZUVU_RELEASE "Build RIZezuvu.exe as a release: it refuses to run without a seal" OFF)

# One build of the program. What ships has no debug information: it goes to
# NAME.exe.debug beside the program (linked by name, for a debugger). The
# load configuration (DependentLoadFlags), which the linker leaves unset, is
# set last, reading the symbol's address from the debug file.
function(add_rizezuvu_program target release)
  add_executable(${target} WIN32 platform/entry_point_win.cpp app/release_build.cpp
    $<TARGET_OBJECTS:rizezuvu_app> ${RESOURCE_FILE})
  target_link_libraries(${target} PRIVATE rizezuvu_win)
  target_compile_options(${target} PRIVATE ${PROJECT_WARNINGS})
  target_compile_definitions(${target} PRIVATE RIZEZUVU_RELEASE_BUILD=${release})
  # objcopy writes a PE header's time stamp anew (SOURCE_DATE_EPOCH, or the
  # time of day): given 0, it keeps the linker's (none), and the build stays
  # reproducible.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${MINGW_PREFIX}-objcopy)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${MINGW_PREFIX}-nm $<TARGET_FILE:${target}> > $<TARGET_FILE:${target}>.symbols
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/set_load_config.py $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.symbols
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

if(RIZEZUVU_RELEASE)
  add_rizezuvu_program(RIZezuvu 1)
else()
  add_rizezuvu_program(RIZezuvu 0)
endif()
# Always a release, whatever RIZEZUVU_RELEASE says: the end-to-end tests run
# it beside RIZezuvu.exe (tests/e2e/test_sealed_package.py).
add_rizezuvu_program(RIZezuvu_release 1)
set_target_properties(RIZezuvu_release PROPERTIES OUTPUT_NAME RIZezuvu-release)

# The benchmarks' floors (tools/benchmark.py). No test uses them: built when
# tools/benchmark.sh asks for them, not by every build (the 32-bit one builds
# only what its tests use).
add_executable(bare_box WIN32 EXCLUDE_FROM_ALL tools/bench/bare_box.cpp)
add_executable(bare_copy EXCLUDE_FROM_ALL tools/bench/bare_copy.cpp)
# Its by-name floor copies with as many threads as the program, into
# sub-folders of as many files as the journal's.
target_include_directories(bare_copy PRIVATE ${CMAKE_SOURCE_DIR})
add_executable(required_steps WIN32 EXCLUDE_FROM_ALL tools/bench/required_steps.cpp tools/bench/required_steps.rc)
target_compile_definitions(required_steps PRIVATE "RIZEZUVU_UPGRADE_CODE=\"${RIZEZUVU_UPGRADE_CODE}\"")
foreach(floor bare_box bare_copy required_steps)
  target_compile_options(${floor} PRIVATE ${TEST_DEBUG_INFO})
endforeach()

include(tests/helpers/helpers.cmake)

include(cmake/gtest.cmake)
add_subdirectory(tests)
