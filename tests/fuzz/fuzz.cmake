# libFuzzer run over the import CSV reader. The main build uses g++, which
# has no libFuzzer, so the target is built by clang++ directly from the
# reader's own sources (it needs nothing else of the core).
find_program(PELMORA_CLANGXX NAMES clang++-14 clang++)
set(_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
file(MAKE_DIRECTORY ${_fuzz_dir}/csv-corpus)

set(_fuzz_ok FALSE)
if(PELMORA_CLANGXX)
  # A compiler without the libFuzzer runtime (libclang-rt-*-dev) fails here.
  file(WRITE ${_fuzz_dir}/probe.cpp
    "#include <cstddef>\n#include <cstdint>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${PELMORA_CLANGXX} -fsanitize=fuzzer,address ${_fuzz_dir}/probe.cpp -o ${_fuzz_dir}/probe
    RESULT_VARIABLE _fuzz_probe OUTPUT_QUIET ERROR_QUIET)
  if(_fuzz_probe EQUAL 0)
    set(_fuzz_ok TRUE)
  else()
    message(STATUS "CSV reader fuzzing skipped: ${PELMORA_CLANGXX} cannot link -fsanitize=fuzzer (libclang-rt missing)")
  endif()
else()
  message(STATUS "CSV reader fuzzing skipped: clang++ not found")
endif()

if(_fuzz_ok)
  set(_fuzz_bin ${_fuzz_dir}/csv_reader_fuzz)
  set(_fuzz_sources ${CMAKE_CURRENT_LIST_DIR}/csv_reader_fuzz.cpp ${CMAKE_SOURCE_DIR}/backend/csvio/csv_reader.cpp)
  add_custom_command(
    OUTPUT ${_fuzz_bin}
    COMMAND ${PELMORA_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}/backend ${_fuzz_sources} -o ${_fuzz_bin}
    DEPENDS ${_fuzz_sources} ${CMAKE_SOURCE_DIR}/backend/csvio/csv_reader.h
    COMMENT "Building the CSV reader fuzzer with clang")
  add_custom_target(csv_reader_fuzz ALL DEPENDS ${_fuzz_bin})

  # New inputs go to the scratch corpus in the build tree; the committed
  # seeds are only read.
  add_test(NAME fuzz.csv_reader
    COMMAND ${_fuzz_bin} -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
            -artifact_prefix=${_fuzz_dir}/csv_reader-crash- ${_fuzz_dir}/csv-corpus ${CMAKE_CURRENT_LIST_DIR}/corpus/csv
    WORKING_DIRECTORY ${_fuzz_dir})
  set_tests_properties(fuzz.csv_reader PROPERTIES LABELS fuzz TIMEOUT 120)
endif()
