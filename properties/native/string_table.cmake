# Turns the string tables of the English resource library (.rc2 lines
# `  id "text"`) into a C++ table for the native properties library, which
# has no resource library. Called with -DOUT=<file> -DINPUTS=<a;b>.
set(rows "")
foreach(input ${INPUTS})
  file(STRINGS ${input} lines ENCODING UTF-8 REGEX "^[ \t]*[0-9]+[ \t]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*([0-9]+)[ \t]+\"(.*)\"[ \t]*$" "{\\1, \"\\2\"}," row "${line}")
    string(APPEND rows "    ${row}\n")
  endforeach()
endforeach()
file(WRITE ${OUT}.tmp "// Generated from the resource library's string tables.\n#include <cstdint>\nnamespace {\nstruct ResText { std::uint32_t id; const char* text; };\nconst ResText kResTexts[] = {\n${rows}};\n}  // namespace\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
