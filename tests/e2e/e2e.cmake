# End-to-end tests: the real program, built with test texts, on its own X
# display against a loopback fixture service.

# e2e_variant(<target> <port> [SHORTCUT s] [URL_TYPE t] [PROXY p] [APP_TEXT file] [SHELL_TEXT file])
function(e2e_variant name port)
  cmake_parse_arguments(V "" "SHORTCUT;URL_TYPE;PROXY;APP_TEXT;SHELL_TEXT" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY E2E_PORTS "\"${name}\": ${port}")
  set(E2E_PORT ${port})
  set(E2E_SHORTCUT "${V_SHORTCUT}")
  set(E2E_URL_TYPE web)
  if(V_URL_TYPE)
    set(E2E_URL_TYPE "${V_URL_TYPE}")
  endif()
  set(E2E_PROXY "${V_PROXY}")
  set(app_text "${V_APP_TEXT}")
  if(NOT app_text)
    set(app_text "${CMAKE_CURRENT_BINARY_DIR}/e2e-configs/${name}.json")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/configs/app.json.in ${app_text} @ONLY)
  endif()
  set(shell_text "${CMAKE_SOURCE_DIR}/config/shell.json")
  if(V_SHELL_TEXT)
    set(shell_text "${V_SHELL_TEXT}")
  endif()
  tandrel_variant(${name} ${app_text} ${shell_text})
  target_compile_definitions(${name}_program PRIVATE WISP_TEST_BUILD)
  set_target_properties(${name} ${name}_program PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# The variants' fixed service ports lie below the kernel's range of ports
# for outgoing connections (32768-60999 by default), where no connection of
# another program can be holding one, and away from the numbers servers and
# development tools usually take. The tests read them from e2e-ports.json in
# the build's tests folder.
set(configs ${CMAKE_CURRENT_LIST_DIR}/configs)
e2e_variant(tandrel_e2e 24161)
e2e_variant(tandrel_e2e_shortcut 24162 SHORTCUT "Ctrl+Alt+K")
e2e_variant(tandrel_e2e_bad_shortcut 24163 SHORTCUT "Ctrl+Alt+Nokey")
e2e_variant(tandrel_e2e_bad_url_type 24164 URL_TYPE "Web")
e2e_variant(tandrel_e2e_bad_proxy 24165 PROXY "not a proxy address")
e2e_variant(tandrel_e2e_broken_app 24166 APP_TEXT ${configs}/broken-app.json)
e2e_variant(tandrel_e2e_broken_shell 24167 SHELL_TEXT ${configs}/broken-shell.json)
e2e_variant(tandrel_e2e_empty_windows 24168 APP_TEXT ${configs}/empty-windows.json)
get_property(e2e_ports GLOBAL PROPERTY E2E_PORTS)
list(JOIN e2e_ports ",\n  " e2e_ports)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tests/e2e-ports.json CONTENT "{\n  ${e2e_ports}\n}\n" @ONLY)

# Each tests/e2e/test_<name>.py is one test. The fixture services listen on
# the fixed ports built into the program variants: tests/with-display gives
# every test a network namespace of its own, so they all run side by side
# (with another run of the suite too). Where no namespace can be made, tests
# of one run take turns instead; two runs at once then meet on those ports.
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/tests/with-display --private-network-check
                RESULT_VARIABLE e2e_private_network ERROR_VARIABLE e2e_no_namespace
                ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT e2e_private_network EQUAL 0)
  message(STATUS "No private network namespace (${e2e_no_namespace}): "
                 "end-to-end tests take turns on their ports")
endif()
file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
foreach(source ${E2E_TESTS})
  get_filename_component(name ${source} NAME_WE)
  # Python runs in the source folder: it writes no bytecode there.
  add_test(NAME e2e.${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/with-display python3 -m unittest -v ${name}
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e.${name} PROPERTIES LABELS e2e TIMEOUT 600
                       ENVIRONMENT "TANDREL_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
  if(NOT e2e_private_network EQUAL 0)
    set_tests_properties(e2e.${name} PROPERTIES RESOURCE_LOCK tandrel_e2e_port)
  endif()
endforeach()
