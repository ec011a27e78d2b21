# Tests that need Windows: run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.

# Installer packages and stand-ins for the product probe's tests.
set(FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)
set(FIXTURE_BUILDER ${CMAKE_SOURCE_DIR}/tools/fixtures/make_fixture_msi.py)
set(FIXTURE_MSIS)
foreach(spec "orvexa-1.6.12-a.msi|1.6.12|OrvexaA|backslash"
             "orvexa-1.6.12-b.msi|1.6.12|OrvexaB|backslash"
             "orvexa-plain.msi|1.6.12|OrvexaPlain|plain")
  string(REPLACE "|" ";" fields ${spec})
  list(GET fields 0 name)
  list(GET fields 1 version)
  list(GET fields 2 folder)
  list(GET fields 3 location)
  add_custom_command(OUTPUT ${FIXTURE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FIXTURE_DIR}
    COMMAND python3 ${FIXTURE_BUILDER} --out ${FIXTURE_DIR}/${name} --version ${version}
            --folder ${folder} --location ${location} --standin $<TARGET_FILE:orvexa_standin>
    DEPENDS ${FIXTURE_BUILDER} orvexa_standin ${CMAKE_SOURCE_DIR}/product/upgrade_code.txt
    VERBATIM)
  list(APPEND FIXTURE_MSIS ${FIXTURE_DIR}/${name})
endforeach()
add_custom_command(OUTPUT ${FIXTURE_DIR}/orvexa_standin.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FIXTURE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orvexa_standin> ${FIXTURE_DIR}/orvexa_standin.exe
  DEPENDS orvexa_standin)
add_custom_target(test_fixtures ALL DEPENDS ${FIXTURE_MSIS} ${FIXTURE_DIR}/orvexa_standin.exe)

add_library(win_test_support STATIC win/test_support.cpp)
target_link_libraries(win_test_support PUBLIC gtest_project)
target_compile_options(win_test_support PRIVATE ${PROJECT_WARNINGS} ${TEST_CODE_FLAGS})
# Each Windows test is a program of one file, and GoogleTest's header and
# the system's cost it more than its own code: read once, here, and reused
# by every one of them (made with the same options).
target_precompile_headers(win_test_support PRIVATE <windows.h> <gtest/gtest.h> <string> <vector>)

function(add_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE rizezuvu_win win_test_support gtest_project)
  target_compile_options(${name} PRIVATE ${PROJECT_WARNINGS} ${TEST_CODE_FLAGS})
  target_precompile_headers(${name} REUSE_FROM win_test_support)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

add_windows_test(upgrade_log_tests win/upgrade_log_test.cpp)
add_windows_test(update_context_tests win/update_context_test.cpp)
add_windows_test(content_copy_tests win/content_copy_test.cpp)
add_windows_test(private_folder_tests win/private_folder_test.cpp)
add_windows_test(disk_names_tests win/disk_names_test.cpp)
add_windows_test(installed_product_tests win/installed_product_test.cpp)
add_dependencies(installed_product_tests test_fixtures)
# Tests that install into the prefix's one Windows Installer registry, start
# Orvexa.exe stand-ins or put a log at the drive root must not overlap.
set_tests_properties(installed_product_tests upgrade_log_tests PROPERTIES RESOURCE_LOCK installer)

add_windows_test(resource_tests win/resource_test.cpp)
target_compile_definitions(resource_tests PRIVATE
  RIZEZUVU_EXE_NAME="$<TARGET_FILE_NAME:RIZezuvu>")
target_link_libraries(resource_tests PRIVATE version)
add_dependencies(resource_tests RIZezuvu)

# The image itself: static, hardened.
add_test(NAME image_checks
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check_image.sh $<TARGET_FILE:RIZezuvu> ${MINGW_PREFIX}-objdump)
add_test(NAME image_checks_release
  COMMAND ${CMAKE_SOURCE_DIR}/tests/check_image.sh $<TARGET_FILE:RIZezuvu_release> ${MINGW_PREFIX}-objdump)
set_tests_properties(image_checks image_checks_release PROPERTIES TIMEOUT 60)

# Authenticode signing with a throw-away certificate; the signed program runs.
add_test(NAME signing COMMAND ${CMAKE_SOURCE_DIR}/tests/check_signing.sh $<TARGET_FILE:RIZezuvu> $<TARGET_FILE:ovpack>)
set_tests_properties(signing PROPERTIES TIMEOUT 120)

# End to end: the real program under Wine, driven by uidriver. The suites
# spend most of their time waiting on Wine, on msiexec and on the holds they
# stage, so the 64-bit build runs them in three prefixes side by side: these
# in two prefixes of their own, every other one in the build's prefix (so
# that a new suite runs by default). A suite that restarts Wine (wineserver
# -k) ends every program of its prefix, the other tests' too: it belongs in
# an own prefix, where nothing else runs. The 32-bit build runs the suites where the
# build's bitness shows (the registry and folder views a 32-bit program gets,
# loading its DLLs, sealing its own image); its logic as 32-bit code is
# tested natively under qemu, and the rest is the same program.
set(E2E_OWN_PREFIX_SUITES test_files_in_use test_hardening)
# A third prefix, so that the longest suites don't queue behind each other.
set(E2E_SECOND_OWN_PREFIX_SUITES test_sealed_package test_unattended test_installation_places
  test_power_order)
set(E2E_32BIT_SUITES test_startup test_hardening test_upgrade test_sealed_package)
set(E2E_ENVIRONMENT "RIZEZUVU_BUILD=${CMAKE_BINARY_DIR};RIZEZUVU_SOURCE=${CMAKE_SOURCE_DIR}")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  string(REPLACE ";" "," e2e_except "${E2E_OWN_PREFIX_SUITES};${E2E_SECOND_OWN_PREFIX_SUITES}")
  add_test(NAME end_to_end
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_suites.sh ${CMAKE_BINARY_DIR} --except ${e2e_except})
  add_test(NAME end_to_end_own_prefix
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_suites.sh ${CMAKE_BINARY_DIR} --own-prefix wineprefix-e2e
            ${E2E_OWN_PREFIX_SUITES})
  add_test(NAME end_to_end_second_own_prefix
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_suites.sh ${CMAKE_BINARY_DIR} --own-prefix wineprefix-e2e2
            ${E2E_SECOND_OWN_PREFIX_SUITES})
  # Not under the installer lock: nothing else installs into their prefixes.
  set_tests_properties(end_to_end_own_prefix end_to_end_second_own_prefix PROPERTIES
    TIMEOUT 900 COST 1000 ENVIRONMENT "${E2E_ENVIRONMENT}")
else()
  add_test(NAME end_to_end
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_suites.sh ${CMAKE_BINARY_DIR} ${E2E_32BIT_SUITES})
endif()
set_tests_properties(end_to_end PROPERTIES TIMEOUT 900 COST 1000 RESOURCE_LOCK installer
  ENVIRONMENT "${E2E_ENVIRONMENT}")

add_windows_test(upgrade_app_tests win/upgrade_app_test.cpp
  $<TARGET_OBJECTS:rizezuvu_app> ${CMAKE_SOURCE_DIR}/app/release_build.cpp ${RESOURCE_FILE})
target_compile_definitions(upgrade_app_tests PRIVATE RIZEZUVU_RELEASE_BUILD=0)

# The release command with throw-away certificates, and the final check's
# refusals. It builds the release in a fresh folder, which must give this
# build's RIZezuvu-release.exe byte for byte: x86_64 only, as tools/release.sh.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_test(NAME release_command COMMAND ${CMAKE_SOURCE_DIR}/tests/check_release.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(release_command PROPERTIES TIMEOUT 600 COST 500)
endif()
