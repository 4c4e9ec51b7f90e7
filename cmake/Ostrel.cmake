# Shared build settings and helpers for the project's targets.

set(OSTREL_ROOT "${PROJECT_SOURCE_DIR}")
set(OSTREL_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND OSTREL_WARNINGS -Wshadow=local)
endif()

set(OSTREL_SAN_FLAGS "")
if(OSTREL_SANITIZE)
  string(REPLACE ";" "," _san "${OSTREL_SANITIZE}")
  set(OSTREL_SAN_FLAGS -fsanitize=${_san} -fno-omit-frame-pointer)
  if("undefined" IN_LIST OSTREL_SANITIZE)
    list(APPEND OSTREL_SAN_FLAGS -fno-sanitize-recover=undefined)
    # clang 14's function-type check breaks coroutines ("Cannot represent a difference across
    # sections" from the assembler); the other undefined-behaviour checks stay on.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      list(APPEND OSTREL_SAN_FLAGS -fno-sanitize=function)
    endif()
  endif()
  add_compile_options(${OSTREL_SAN_FLAGS})
  add_link_options(${OSTREL_SAN_FLAGS})
endif()

# lld links the big sanitizer test executables several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld OSTREL_HAVE_LLD)
if(OSTREL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

find_package(Threads REQUIRED)

# Applies the project's compile settings to a target.
function(ostrel_target_settings target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE ${OSTREL_WARNINGS})
  target_include_directories(${target} PUBLIC "${OSTREL_ROOT}")
endfunction()

# ostrel_library(<name> DEPS <targets...> [LIBS <external libs...>])
# Builds every .cpp below the current source folder into the library ostrel_<name>.
# A folder without sources yet yields an interface library, so dependents link already.
function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(_t ostrel_${name})
  if(_src)
    add_library(${_t} STATIC ${_src})
    ostrel_target_settings(${_t})
    target_link_libraries(${_t} PUBLIC ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  else()
    add_library(${_t} INTERFACE)
    target_include_directories(${_t} INTERFACE "${OSTREL_ROOT}")
    target_link_libraries(${_t} INTERFACE ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  endif()
  add_library(ostrel::${name} ALIAS ${_t})
endfunction()

# ostrel_link_whole(<target> <layer names...>): links the named layers' static libraries whole, so
# that types and names registered by static objects are present even when nothing else in the
# executable refers to their object files.
function(ostrel_link_whole target)
  foreach(_lib IN LISTS ARGN)
    get_target_property(_type ostrel_${_lib} TYPE)
    if(_type STREQUAL "STATIC_LIBRARY")
      # One SHELL: group per library: CMake de-duplicates repeated plain options, which would keep
      # only the first library inside --whole-archive.
      target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive $<TARGET_FILE:ostrel_${_lib}> -Wl,--no-whole-archive")
    endif()
    target_link_libraries(${target} PRIVATE ostrel::${_lib})
  endforeach()
endfunction()

# ostrel_go_test_peer(<target>): builds the backend client's independent test peer (a Go program
# over Debian's packaged kcp-go and msgpack sources, no module download) before <target>, and
# tells <target> where it is (OSTREL_QUARN_TEST_PEER). Without Go nothing is added and the code
# that needs the peer skips itself.
function(ostrel_go_test_peer target)
  find_program(OSTREL_GO go)
  if(NOT OSTREL_GO OR NOT TARGET ${target})
    return()
  endif()
  # One peer per build tree, shared by every target that needs it.
  get_property(_peer GLOBAL PROPERTY OSTREL_QUARN_TEST_PEER_PATH)
  if(NOT _peer)
    set(_peer_dir "${OSTREL_ROOT}/tests/backend/client/peer")
    set(_peer "${CMAKE_CURRENT_BINARY_DIR}/go-peer/quarn_test_peer")
    file(GLOB _peer_src CONFIGURE_DEPENDS "${_peer_dir}/*.go")
    add_custom_command(OUTPUT "${_peer}"
      COMMAND ${CMAKE_COMMAND} -E env GO111MODULE=off GOPATH=/usr/share/gocode CGO_ENABLED=0 GOFLAGS=
              "GOCACHE=${CMAKE_CURRENT_BINARY_DIR}/go-cache" "${OSTREL_GO}" build -o "${_peer}" .
      WORKING_DIRECTORY "${_peer_dir}" DEPENDS ${_peer_src} VERBATIM)
    add_custom_target(ostrel_quarn_test_peer DEPENDS "${_peer}")
    set_property(GLOBAL PROPERTY OSTREL_QUARN_TEST_PEER_PATH "${_peer}")
  endif()
  add_dependencies(${target} ostrel_quarn_test_peer)
  target_compile_definitions(${target} PRIVATE OSTREL_QUARN_TEST_PEER="${_peer}")
endfunction()
