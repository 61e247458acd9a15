# Writes OUTPUT, a C++ source that holds the bytes of INPUT as viewer::cp437_font_woff().
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Made by viewer/fonts/embed_font.cmake from cp437_unifont.woff.\n"
  "#include \"viewer/html_font.h\"\n\n"
  "namespace viewer {\n\n"
  "namespace {\nconstexpr char kFont[] = {${bytes}};\n}  // namespace\n\n"
  "std::string_view cp437_font_woff() {\n  return {kFont, sizeof kFont};\n}\n\n"
  "}  // namespace viewer\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
