# Helpers for the project's own targets: warnings, libraries, executables and tests.

set(CRM_WARNINGS -Wall -Wextra -Wshadow -Werror -Wno-missing-field-initializers)
if(CRM_SANITIZE)
  # Once the sanitizers instrument libstdc++, GCC 12's flow analysis reports impossible
  # overlapping copies in its string code and std::regex's own internals as maybe uninitialized
  # (known false positives); the plain build keeps both warnings.
  list(APPEND CRM_WARNINGS -Wno-restrict -Wno-maybe-uninitialized)
endif()

# crm_library(NAME platform_web SOURCES ... LIBS ...)
# A static library of one layer; its headers are included as "platform/web/x.h" etc.
function(crm_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${A_NAME} PRIVATE ${CRM_WARNINGS})
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
endfunction()

# crm_test(NAME x LABEL unit|integration|e2e SOURCES ... LIBS ...)
# Unit tests are discovered case by case. Integration tests run as one CTest test per
# binary so that a suite's database is created once; they need the Firebird server fixture.
# A browser suite (node's test runner driving headless Chromium) against the CRM server and the
# demo databases: crm_browser_test(NAME lists_e2e SCRIPT lists.test.mjs). Without node the suite
# fails instead of being skipped.
function(crm_browser_test)
  cmake_parse_arguments(A "" "NAME;SCRIPT" "" ${ARGN})
  find_program(NODE_EXECUTABLE node)
  if(NODE_EXECUTABLE)
    add_test(NAME ${A_NAME} COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 ${CMAKE_CURRENT_SOURCE_DIR}/${A_SCRIPT})
    set_tests_properties(${A_NAME} PROPERTIES LABELS e2e TIMEOUT 300 FIXTURES_REQUIRED firebird_server
      ENVIRONMENT "TOLVANE_SERVER=$<TARGET_FILE:tolvane>;CRM_SOURCE_DIR=${PROJECT_SOURCE_DIR};CRM_BINARY_DIR=${PROJECT_BINARY_DIR}")
  else()
    add_test(NAME ${A_NAME} COMMAND sh -c "echo 'node is not installed: the browser tests cannot run' >&2; exit 1")
    set_tests_properties(${A_NAME} PROPERTIES LABELS e2e)
  endif()
endfunction()

function(crm_test)
  cmake_parse_arguments(A "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${CRM_WARNINGS})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${A_NAME} PRIVATE
    CRM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" CRM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(A_LABEL STREQUAL "unit")
    include(GoogleTest)
    gtest_discover_tests(${A_NAME} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  else()
    add_test(NAME ${A_NAME} COMMAND ${A_NAME})
    set_tests_properties(${A_NAME} PROPERTIES LABELS ${A_LABEL}
      FIXTURES_REQUIRED firebird_server
      ENVIRONMENT "CRM_SOURCE_DIR=${PROJECT_SOURCE_DIR};CRM_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()
