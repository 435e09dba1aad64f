# cmake -DINPUT=<tree.rcc> -DOUTPUT=<file.cpp> -P resources_embed.cmake
# Writes the bytes of the resource tree as a C++ array.
file(READ ${INPUT} _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# Sixteen bytes to a line keeps the file friendly to editors and compilers
# (CMake's regular expressions have no {n} repetition).
string(REPEAT "0x..," 16 _line)
string(REGEX REPLACE "(${_line})" "\\1\n" _bytes "${_bytes}")
file(WRITE ${OUTPUT}
  "// Generated from the built-in resource tree by resources_embed.cmake; do not edit.\n"
  "namespace launcher::detail {\n\n"
  "extern const unsigned char kResourceTree[];\n"
  "alignas(16) const unsigned char kResourceTree[] = {\n${_bytes}\n};\n\n"
  "}  // namespace launcher::detail\n")
