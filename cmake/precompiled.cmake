# Precompiled headers: what nearly every source parses again and again.
# nlohmann json is the largest of the backend's headers (about 2 s of a
# source's parse); GoogleTest comes on top of it in every test source. Only
# system and third-party headers go in: a header of ours here would be seen
# by every library, past the layers of cmake/backend.cmake.
#
# pelmora_base precompiles the backend's set once and every other library
# and host of the tree reuses it (same compiler flags: the few definitions of
# their own appear in none of these headers). The test sources are built at
# -O0, which a precompiled header must match, so they have their own.
set(PELMORA_PCH_BACKEND
  <nlohmann/json.hpp> <chrono> <functional> <mutex> <optional> <string> <string_view> <thread> <vector>)
set(PELMORA_PCH_TESTS <gtest/gtest.h> ${PELMORA_PCH_BACKEND})

# Loading the backend's set costs a source that includes none of it about
# 0.4 s, and saves about 1 s where json is included. So only the sources that
# include json, themselves or through headers of ours, get it; the rest
# (about half the backend's sources) parse their own headers.
# _pelmora_includes_json(FILE OUT): whether FILE includes nlohmann json,
# following the includes of backend/ (each header's answer kept).
function(_pelmora_includes_json file out)
  get_property(known GLOBAL PROPERTY PELMORA_JSON_${file} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY PELMORA_JSON_${file})
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY PELMORA_JSON_${file} FALSE)  # an include cycle ends here
  set(answer FALSE)
  file(STRINGS ${file} includes REGEX "^#include ")
  foreach(line ${includes})
    if(line MATCHES "nlohmann/")
      set(answer TRUE)
    elseif(line MATCHES "^#include \"([^\"]+)\"" AND EXISTS ${PELMORA_BACKEND}/${CMAKE_MATCH_1})
      _pelmora_includes_json(${PELMORA_BACKEND}/${CMAKE_MATCH_1} nested)
      if(nested)
        set(answer TRUE)
      endif()
    endif()
    if(answer)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY PELMORA_JSON_${file} ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

function(pelmora_pch_only_where_json target)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$" OR NOT EXISTS ${source})
      continue()
    endif()
    _pelmora_includes_json(${source} uses)
    if(NOT uses)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# pelmora_reuse_pch(TARGET...): the backend's precompiled headers for TARGET.
function(pelmora_reuse_pch)
  foreach(target ${ARGN})
    target_precompile_headers(${target} REUSE_FROM pelmora_base)
    pelmora_pch_only_where_json(${target})
  endforeach()
endfunction()
