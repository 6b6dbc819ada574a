# libFuzzer targets over the core's ways in: the dispatcher's request
# conversion, the sealed settings reader and the import CSV reader. The main build uses g++, which
# has no libFuzzer, so each target is built by clang++ straight from the few
# core sources it needs.
#
# In the test run each target fuzzes for PELMORA_FUZZ_SECONDS (20 s) from the
# committed seeds; `make fuzz` runs them without a time limit through
# <build>/fuzz/fuzz-core.sh. New inputs go to <build>/fuzz/<name>-corpus and
# findings to <build>/fuzz/<name>-crash-*; the committed seeds are only read.
find_program(PELMORA_FUZZ_CLANGXX NAMES clang++-14 clang++)
set(PELMORA_FUZZ_SECONDS 20 CACHE STRING "Seconds each core fuzz target runs in the test run")
set(_core_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
file(MAKE_DIRECTORY ${_core_fuzz_dir})

set(_core_fuzz_ok FALSE)
if(PELMORA_FUZZ_CLANGXX)
  # A clang without the libFuzzer runtime (libclang-rt-*-dev) fails here.
  file(WRITE ${_core_fuzz_dir}/core-probe.cpp
    "#include <cstddef>\n#include <cstdint>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${PELMORA_FUZZ_CLANGXX} -fsanitize=fuzzer,address,undefined ${_core_fuzz_dir}/core-probe.cpp
            -o ${_core_fuzz_dir}/core-probe
    RESULT_VARIABLE _core_fuzz_probe OUTPUT_QUIET ERROR_QUIET)
  if(_core_fuzz_probe EQUAL 0)
    set(_core_fuzz_ok TRUE)
  else()
    message(STATUS "Core fuzzing skipped: ${PELMORA_FUZZ_CLANGXX} cannot link -fsanitize=fuzzer")
  endif()
else()
  message(STATUS "Core fuzzing skipped: clang++ not found")
endif()

if(_core_fuzz_ok)
  set(_src ${CMAKE_SOURCE_DIR}/backend)
  set(_core_fuzz_names)
  set(_core_fuzz_bins)
  # Each source is compiled once, to an object of its own (a source two
  # targets need is not compiled twice, and one target's sources compile side
  # by side), and every rule is fuzz_core's: the Makefile generator would run
  # a rule shared by two targets twice at once.
  set(_core_fuzz_flags -std=c++20 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
      -I${_src} "-DPELMORA_DEFAULT_SEAL_KEY=\"fuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzz\"")
  file(MAKE_DIRECTORY ${_core_fuzz_dir}/objects)

  function(_pelmora_fuzz_object source out)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    string(MAKE_C_IDENTIFIER ${rel} id)
    set(obj ${_core_fuzz_dir}/objects/${id}.o)
    get_property(made GLOBAL PROPERTY PELMORA_FUZZ_OBJECT_${id} SET)
    if(NOT made)
      add_custom_command(
        OUTPUT ${obj}
        COMMAND ${PELMORA_FUZZ_CLANGXX} ${_core_fuzz_flags} -MD -MF ${obj}.d -c ${source} -o ${obj}
        DEPENDS ${source}
        DEPFILE ${obj}.d
        COMMENT "Compiling ${rel} for fuzzing with clang"
        VERBATIM)
      set_property(GLOBAL PROPERTY PELMORA_FUZZ_OBJECT_${id} TRUE)
    endif()
    set(${out} ${obj} PARENT_SCOPE)
  endfunction()

  function(pelmora_core_fuzzer name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    set(bin ${_core_fuzz_dir}/${name}_fuzz)
    set(objects)
    foreach(source ${F_SOURCES})
      _pelmora_fuzz_object(${source} obj)
      list(APPEND objects ${obj})
    endforeach()
    add_custom_command(
      OUTPUT ${bin}
      COMMAND ${PELMORA_FUZZ_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} -o ${bin} ${F_LIBS} -pthread
      DEPENDS ${objects}
      COMMENT "Linking the ${name} fuzzer with clang"
      VERBATIM)
    file(MAKE_DIRECTORY ${_core_fuzz_dir}/${name}-corpus)
    add_test(NAME fuzz.${name}
      COMMAND ${_core_fuzz_dir}/fuzz-core.sh ${name} -max_total_time=${PELMORA_FUZZ_SECONDS}
      WORKING_DIRECTORY ${_core_fuzz_dir})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
    set(_core_fuzz_names ${_core_fuzz_names} ${name} PARENT_SCOPE)
    set(_core_fuzz_bins ${_core_fuzz_bins} ${bin} PARENT_SCOPE)
  endfunction()

  pelmora_core_fuzzer(csv_reader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv_reader_fuzz.cpp ${_src}/csvio/csv_reader.cpp)
  pelmora_core_fuzzer(dispatcher
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatcher_fuzz.cpp ${_src}/app/dispatcher.cpp ${_src}/base/bridge_call.cpp
            ${_src}/base/bridge_types.cpp
            ${_src}/base/json_text.cpp ${_src}/csvio/product_update.cpp)
  pelmora_core_fuzzer(sealed_store
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sealed_store_fuzz.cpp ${_src}/settings/sealed_store.cpp
            ${_src}/base/json_text.cpp ${_src}/platform/log.cpp ${_src}/platform/posix/crypto.cpp
            ${_src}/platform/folders.cpp ${_src}/platform/posix/files.cpp ${_src}/platform/posix/process.cpp
            ${_src}/platform/posix/system.cpp
    LIBS -lcrypto)

  add_custom_target(fuzz_core ALL DEPENDS ${_core_fuzz_bins})

  # fuzz-core.sh NAME [libFuzzer options]: one target over its scratch corpus
  # and the committed seeds. fuzz-core.sh all: every target at once, until
  # interrupted.
  string(REPLACE ";" " " _names "${_core_fuzz_names}")
  file(CONFIGURE OUTPUT ${_core_fuzz_dir}/fuzz-core.sh CONTENT [=[#!/bin/sh
dir="@_core_fuzz_dir@"
seeds="@CMAKE_CURRENT_LIST_DIR@/corpus"
if [ "$1" = all ]; then
  shift
  pids=""
  for name in @_names@; do
    "$0" "$name" "$@" &
    pids="$pids $!"
  done
  trap 'kill $pids 2>/dev/null' INT TERM
  status=0
  for pid in $pids; do wait "$pid" || status=1; done
  exit $status
fi
name="$1"
shift
mkdir -p "$dir/$name-corpus"
exec "$dir/${name}_fuzz" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$dir/$name-crash-" "$@" "$dir/$name-corpus" "$seeds/$name"
]=] @ONLY)
  file(CHMOD ${_core_fuzz_dir}/fuzz-core.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
