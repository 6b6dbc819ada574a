# Turns every file under DIR into read-only data linked into the executable:
# writes an assembler file that .incbin's each file and a C++ table that
# names them. Run at build time, after the page (or the tool) is built.
# FORMAT is "elf" (Linux, the default) or "coff" (Windows executables).
#   cmake -DDIR=... -DOUT_S=... -DOUT_CPP=... -DNAME=page [-DFORMAT=coff] -P embed.cmake
file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)
set(s "// Generated; do not edit.\n")
if(FORMAT STREQUAL "coff")
  # PE/COFF read-only data; no stack note (an ELF notion).
  string(APPEND s "  .section .rdata,\"dr\"\n")
else()
  string(APPEND s "  .section .note.GNU-stack,\"\",@progbits\n  .section .rodata\n")
endif()
set(decl "")
set(rows "")
set(i 0)
foreach(f IN LISTS files)
  set(sym "pelmora_${NAME}_${i}")
  string(APPEND s "  .balign 16\n  .global ${sym}\n${sym}:\n  .incbin \"${DIR}/${f}\"\n  .global ${sym}_end\n${sym}_end:\n  .byte 0\n")
  string(APPEND decl "extern const char ${sym}[];\nextern const char ${sym}_end[];\n")
  string(APPEND rows "    {\"${f}\", std::string_view(${sym}, static_cast<size_t>(${sym}_end - ${sym}))},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(cpp "// Generated; do not edit.\n#include \"base/embedded.h\"\n\nextern \"C\" {\n${decl}}\n\n")
string(APPEND cpp "namespace pelmora {\n\nstd::span<const EmbeddedFile> embedded_${NAME}_files() {\n  static const EmbeddedFile kFiles[] = {\n${rows}    {\"\", std::string_view()},\n  };\n")
string(APPEND cpp "  return std::span<const EmbeddedFile>(kFiles, ${i});\n}\n\n}  // namespace pelmora\n")
# Only touch the outputs when they change, so an unchanged page relinks nothing.
foreach(pair "OUT_S;s" "OUT_CPP;cpp")
  list(GET pair 0 out)
  list(GET pair 1 var)
  set(old "")
  if(EXISTS "${${out}}")
    file(READ "${${out}}" old)
  endif()
  if(NOT old STREQUAL "${${var}}")
    file(WRITE "${${out}}" "${${var}}")
  endif()
endforeach()
