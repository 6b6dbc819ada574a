# Lint and format checks: ESLint and Prettier for the page, its tests and the
# end-to-end suites; clang-format for every C and C++ file git knows of.
add_test(NAME lint.eslint COMMAND ${NPX} eslint --max-warnings 0 . WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend)
add_test(NAME lint.prettier
  COMMAND ${NPX} prettier --check . ../tests/e2e ../bench
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend)
find_program(CLANG_FORMAT clang-format)
if(CLANG_FORMAT)
  add_test(NAME lint.clang-format
    COMMAND sh -c "git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 \"$0\" --dry-run --Werror" ${CLANG_FORMAT}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endif()
set_tests_properties(lint.eslint lint.prettier PROPERTIES LABELS lint TIMEOUT 300)
if(CLANG_FORMAT)
  set_tests_properties(lint.clang-format PROPERTIES LABELS lint TIMEOUT 300)
endif()
