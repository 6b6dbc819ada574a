# The page's suites: Vitest unit tests, and the end-to-end suite that drives
# the built page inside pelmora-serve with Debian's Chromium.
set(PAGE_DIR ${CMAKE_SOURCE_DIR}/frontend)
find_program(NPX npx REQUIRED)

# Unit tests. Time-bound helpers run in India's zone and in one with daylight saving.
add_test(NAME page.vitest COMMAND ${NPX} vitest run WORKING_DIRECTORY ${PAGE_DIR})
add_test(NAME page.vitest.newyork COMMAND ${NPX} vitest run WORKING_DIRECTORY ${PAGE_DIR})
set_tests_properties(page.vitest PROPERTIES ENVIRONMENT "TZ=Asia/Kolkata" LABELS page TIMEOUT 300)
set_tests_properties(page.vitest.newyork PROPERTIES ENVIRONMENT "TZ=America/New_York" LABELS page TIMEOUT 300)

# End to end: one test per end-to-end file, each with its own server and HOME. The
# test files live outside frontend/, so NODE_PATH lets them find Playwright.
file(GLOB E2E_SPECS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.spec.js)
foreach(spec ${E2E_SPECS})
  get_filename_component(name ${spec} NAME_WE)
  add_test(NAME e2e.${name}
    COMMAND ${PELMORA_SCRATCH} ${PELMORA_SCRATCH_DIR}/e2e.${name} ${NPX} playwright test --config ${CMAKE_CURRENT_SOURCE_DIR}/e2e/playwright.config.js ${spec}
    WORKING_DIRECTORY ${PAGE_DIR})
  set_tests_properties(e2e.${name} PROPERTIES
    ENVIRONMENT "PELMORA_SERVE=$<TARGET_FILE:pelmora-serve>;TZ=Asia/Kolkata;NODE_PATH=${PAGE_DIR}/node_modules;PELMORA_E2E_OUTPUT=${CMAKE_BINARY_DIR}/e2e-results/${name};PELMORA_E2E_WORKERS=1"
    # `rerun`: a failure gets a second run (scripts/run-tests.sh).
    LABELS "e2e;rerun"
    TIMEOUT 900
    # A suite keeps Chromium and the server only about half busy on one core,
    # so two run side by side (one of ctest's slots each); the Wine chain is
    # started first (COST in tests/windows/program.cmake).
    PROCESSORS 1 COST 100)
endforeach()
