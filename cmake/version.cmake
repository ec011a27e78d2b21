# The version: res/version.h's numbers, unless a release names its own
# (-DRIZEZUVU_VERSION=X.Y.Z.W); then build_version.h, in this build's folder,
# carries them to every file that includes res/version.h (which reads it
# first), and to the manifest (cmake/windows.cmake).
set(RIZEZUVU_VERSION "" CACHE STRING "The release's version, X.Y.Z.W (empty: res/version.h's)")
set(RIZEZUVU_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(RIZEZUVU_BUILD_VERSION_H ${RIZEZUVU_GENERATED_DIR}/build_version.h)
if(RIZEZUVU_VERSION STREQUAL "")
  file(STRINGS ${CMAKE_SOURCE_DIR}/res/version.h version_lines
       REGEX "^#define RIZEZUVU_VERSION_(MAJOR|MINOR|PATCH|BUILD) [0-9]+$")
  string(REGEX REPLACE "[^;]* ([0-9]+)(;|$)" "\\1\\2" version_fields "${version_lines}")
  string(REPLACE ";" "." RIZEZUVU_VERSION_TEXT "${version_fields}")
  # Written all the same, so that a version given, then taken back, rebuilds.
  file(CONFIGURE OUTPUT ${RIZEZUVU_BUILD_VERSION_H} CONTENT
"// Written by the build: no RIZEZUVU_VERSION given, res/version.h's numbers hold.
")
else()
  set(RIZEZUVU_VERSION_TEXT ${RIZEZUVU_VERSION})
  if(NOT RIZEZUVU_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "RIZEZUVU_VERSION is four numbers joined by dots (X.Y.Z.W), not '${RIZEZUVU_VERSION}'")
  endif()
  string(REPLACE "." ";" version_fields "${RIZEZUVU_VERSION}")
  list(GET version_fields 0 major)
  list(GET version_fields 1 minor)
  list(GET version_fields 2 patch)
  list(GET version_fields 3 build)
  foreach(field ${major} ${minor} ${patch} ${build})
    # A version resource holds each number in 16 bits.
    if(field GREATER 65535 OR field MATCHES "^0[0-9]")
      message(FATAL_ERROR "RIZEZUVU_VERSION: each number is 0 to 65535, without leading zeros: '${RIZEZUVU_VERSION}'")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${RIZEZUVU_BUILD_VERSION_H} CONTENT
"// Written by the build from -DRIZEZUVU_VERSION=${RIZEZUVU_VERSION}; read by res/version.h.
#define RIZEZUVU_VERSION_MAJOR ${major}
#define RIZEZUVU_VERSION_MINOR ${minor}
#define RIZEZUVU_VERSION_PATCH ${patch}
#define RIZEZUVU_VERSION_BUILD ${build}
")
endif()
if(NOT RIZEZUVU_VERSION_TEXT MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "res/version.h: four version numbers not found (got '${RIZEZUVU_VERSION_TEXT}')")
endif()
