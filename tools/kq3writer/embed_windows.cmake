# Writes the standard built-in windows (one JSON file each) into a C++ source as texts:
#   cmake -DOUT=<file.cpp> -DWINDOWS=<file|file|...> -P embed_windows.cmake
set(body "// Generated from tools/kq3writer/windows/*.json; do not edit.\n#include \"kq3_std_windows.h\"\n\nnamespace kq3w {\n\nstd::span<const std::string_view> StandardWindowTexts() {\n  static const std::string_view texts[] = {\n")
string(REPLACE "|" ";" WINDOWS "${WINDOWS}")
list(SORT WINDOWS)
foreach(f IN LISTS WINDOWS)
  file(READ "${f}" text)
  string(APPEND body "      R\"kq3window(${text})kq3window\",\n")
endforeach()
string(APPEND body "      \"\"};\n  return {texts, std::size(texts) - 1};\n}\n\n}  // namespace kq3w\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
