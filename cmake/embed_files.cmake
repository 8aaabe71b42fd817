# Writes a C++ source that holds each of FILES as bytes, so that a program carries its
# static files with it: `sandbox::pageFiles()` lists them by file name.
# Run as: cmake -DOUTPUT=... -DFILES="a;b" -P embed_files.cmake
set(entries "")
set(arrays "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char file${index}[] = {${bytes} 0};\n")
  string(APPEND entries "      PageFile{\"${name}\", std::string_view(file${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from the page's files; do not edit.
#include \"sandbox/ui.hpp\"

namespace sandbox {
namespace {
${arrays}}  // namespace

std::span<const PageFile> pageFiles() {
  static constexpr PageFile files[] = {
${entries}  };
  return files;
}

}  // namespace sandbox
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
