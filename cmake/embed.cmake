# Turns one file into a C++ source that defines its exact bytes.
# Invoked as: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<c++ name> -DNAMESPACE=<ns> -P embed.cmake
# The bytes are followed by a terminating zero that is not counted in the size,
# so a text can also be handed to C APIs unchanged.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" body "${body}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n#include <string_view>\n\nnamespace ${NAMESPACE} {\nnamespace {\nalignas(16) const unsigned char bytes[] = {\n${body}0x00};\n}  // namespace\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}(reinterpret_cast<const char*>(bytes), ${size});\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
