# Build-time data of the application context: the front-end file compressed
# with its script hash, and the window icon's pixels. Included by src/.
#
# Build dependency: the `brotli` command-line tool.

find_program(WISP_BROTLI brotli REQUIRED)
set(WISP_FRONTEND_FILE ${CMAKE_SOURCE_DIR}/dist/cli.js)
set(wisp_asset_dir ${CMAKE_CURRENT_BINARY_DIR}/assets)
file(MAKE_DIRECTORY ${wisp_asset_dir})

add_custom_command(
  OUTPUT ${wisp_asset_dir}/cli.js.br ${wisp_asset_dir}/cli.js.hash
  COMMAND ${CMAKE_COMMAND} -DBROTLI=${WISP_BROTLI} -DINPUT=${WISP_FRONTEND_FILE}
          -DCOMPRESSED=${wisp_asset_dir}/cli.js.br -DHASH=${wisp_asset_dir}/cli.js.hash
          -P ${CMAKE_CURRENT_SOURCE_DIR}/context/pack_asset.cmake
  DEPENDS ${WISP_FRONTEND_FILE} ${CMAKE_CURRENT_SOURCE_DIR}/context/pack_asset.cmake
  COMMENT "Compressing ${WISP_FRONTEND_FILE}" VERBATIM)
embed(wisp_core cli_js_br ${wisp_asset_dir}/cli.js.br)
embed(wisp_core cli_js_hash ${wisp_asset_dir}/cli.js.hash)

# The logo is drawn by a small program of our own at build time.
add_executable(wisp_logo ${CMAKE_SOURCE_DIR}/assets/logo.cpp)
add_custom_command(
  OUTPUT ${wisp_asset_dir}/logo.rgba
  COMMAND wisp_logo ${wisp_asset_dir}/logo.rgba
  DEPENDS wisp_logo
  COMMENT "Drawing the window icon" VERBATIM)
embed(wisp_core window_icon_rgba ${wisp_asset_dir}/logo.rgba)
