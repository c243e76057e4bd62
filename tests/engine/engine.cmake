# Engine tests: real web views under their own X display. Each
# tests/engine/<name>_test.cpp is one program (engine_<name>_test, apart from
# a unit test named for the same code) run as one test.
add_library(engine_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/harness.cpp)
target_include_directories(engine_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_harness PUBLIC wisp_core wisp_default_texts GTest::gtest)
# Tests name only the harness options they set; the rest keep their defaults.
target_compile_options(engine_harness PUBLIC -Wno-missing-field-initializers)

file(GLOB ENGINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(source ${ENGINE_TESTS})
  get_filename_component(name ${source} NAME_WE)
  set(program engine_${name})
  add_executable(${program} ${source})
  target_link_libraries(${program} PRIVATE engine_harness GTest::gtest_main)
  target_compile_definitions(${program} PRIVATE TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME engine.${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/with-display $<TARGET_FILE:${program}>)
  # A program runs many tests in real web views, some with hundreds of calls
  # of a mebibyte: beside a busy machine, or in an instrumented build, one
  # takes many times as long as at rest.
  set_tests_properties(engine.${name} PROPERTIES LABELS engine TIMEOUT 1800
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/library_leaks.supp:print_suppressions=0")
endforeach()
