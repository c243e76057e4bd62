# Compresses one front-end file into a single Brotli stream and writes the
# content-security hash source of its uncompressed bytes.
# Invoked as: cmake -DBROTLI=<tool> -DINPUT=<file> -DCOMPRESSED=<out> -DHASH=<out> -P pack_asset.cmake
# HASH receives exactly "'sha256-<base64 of the SHA-256 digest>'", no line end.

execute_process(
  COMMAND "${BROTLI}" -q 11 -w 22 -c "${INPUT}"
  OUTPUT_FILE "${COMPRESSED}.tmp"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${COMPRESSED}.tmp")
  message(FATAL_ERROR "brotli failed on ${INPUT}: ${status}")
endif()
file(RENAME "${COMPRESSED}.tmp" "${COMPRESSED}")

# Standard Base64 (with padding) of the bytes spelled by a hex text.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${at} ${left} group)
    math(EXPR bytes "${left} / 2")
    while(left LESS 6)
      string(APPEND group "0")
      math(EXPR left "${left} + 1")
    endwhile()
    math(EXPR value "0x${group}")
    math(EXPR chars "${bytes} + 1")
    set(index 0)
    foreach(shift 18 12 6 0)
      if(index LESS chars)
        math(EXPR digit "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${digit} 1 char)
        string(APPEND result "${char}")
      else()
        string(APPEND result "=")
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

file(SHA256 "${INPUT}" digest)
hex_to_base64("${digest}" encoded)
file(WRITE "${HASH}" "'sha256-${encoded}'")
