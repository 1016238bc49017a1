# The page (src/web/, web/): the library compiled by emscripten into one static folder,
# build/<preset>/site, made by the `web` target, zipped by `package_web`, and tested end to end
# in a headless chromium when DATREPACK_WEB_TESTS is on. Each part is skipped, with one status
# line, when its packages are missing (emscripten; chromium, nodejs and npm for the tests).
option(DATREPACK_WEB_TESTS "Run the page's end-to-end tests and benchmark in chromium" OFF)

if(NOT DEFINED DATREPACK_WEB_SITE)
  set(DATREPACK_WEB_SITE ${PROJECT_BINARY_DIR}/site)
endif()
# The npm packages of web/package-lock.json, installed by `npm ci` into the build folder.
if(NOT DEFINED DATREPACK_WEB_NPM)
  set(DATREPACK_WEB_NPM ${PROJECT_BINARY_DIR}/npm)
endif()
# Debian's emscripten runs its JavaScript tools with the system's node, which finds Debian's
# node modules only there.
set(datrepack_web_env NODE_PATH=/usr/share/nodejs)

if(EMSCRIPTEN)
  add_subdirectory(src/web)
  return()
endif()

find_program(DATREPACK_EMCMAKE emcmake)
find_program(DATREPACK_NPM npm)
find_program(DATREPACK_NODE node)
if(NOT DATREPACK_EMCMAKE OR NOT DATREPACK_NPM OR NOT DATREPACK_NODE)
  message(STATUS "emscripten, nodejs or npm not found: the page is not built")
  add_custom_target(web COMMAND ${CMAKE_COMMAND} -E echo "emscripten not found: no page" VERBATIM)
  add_custom_target(package_web
    COMMAND ${CMAKE_COMMAND} -E echo "emscripten not found: no web zip" VERBATIM)
  return()
endif()

set(npm_files ${PROJECT_SOURCE_DIR}/web/package.json ${PROJECT_SOURCE_DIR}/web/package-lock.json)
add_custom_command(OUTPUT ${DATREPACK_WEB_NPM}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DATREPACK_WEB_NPM}
  COMMAND ${CMAKE_COMMAND} -E copy ${npm_files} ${DATREPACK_WEB_NPM}
  COMMAND ${DATREPACK_NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${DATREPACK_WEB_NPM}
  DEPENDS ${npm_files}
  COMMENT "npm ci: the page's zip library and the tests' browser driver" VERBATIM)
add_custom_target(datrepack_web_npm DEPENDS ${DATREPACK_WEB_NPM}/node_modules/.package-lock.json)

# The same project again, configured for emscripten in a folder of its own; it builds the
# library and the page's module only.
include(ExternalProject)
ExternalProject_Add(datrepack_wasm
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/wasm
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${datrepack_web_env}
    ${DATREPACK_EMCMAKE} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${PROJECT_BINARY_DIR}/wasm
    -G Ninja -DCMAKE_BUILD_TYPE=Release -DDATREPACK_BUILD_TESTS=OFF
    -DDATREPACK_BUILD_BENCHMARKS=OFF -DDATREPACK_WEB_SITE=${DATREPACK_WEB_SITE}
    -DDATREPACK_WEB_NPM=${DATREPACK_WEB_NPM}
  BUILD_COMMAND ${CMAKE_COMMAND} -E env ${datrepack_web_env}
    ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR}/wasm --target datrepack_web datrepack_web_page
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  EXCLUDE_FROM_ALL ON
  USES_TERMINAL_BUILD ON)
add_dependencies(datrepack_wasm datrepack_web_npm)
add_custom_target(web DEPENDS datrepack_wasm)

add_custom_target(package_web
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/build/packages
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/datrepack-${PROJECT_VERSION}-web
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${DATREPACK_WEB_SITE}
          ${PROJECT_BINARY_DIR}/datrepack-${PROJECT_VERSION}-web
  COMMAND ${CMAKE_COMMAND} -E tar cf
          ${PROJECT_SOURCE_DIR}/build/packages/datrepack-${PROJECT_VERSION}-web.zip --format=zip
          datrepack-${PROJECT_VERSION}-web
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS web VERBATIM)

if(DATREPACK_WEB_TESTS)
  find_program(DATREPACK_CHROMIUM chromium)
  if(NOT DATREPACK_CHROMIUM OR NOT TARGET datrepack)
    message(STATUS "chromium not found: the page's tests are skipped")
    return()
  endif()
  enable_testing()
  add_test(NAME web.page
           COMMAND ${DATREPACK_NODE} ${PROJECT_SOURCE_DIR}/tests/web/page_test.mjs
                   --site ${DATREPACK_WEB_SITE} --npm ${DATREPACK_WEB_NPM} --tool $<TARGET_FILE:datrepack>
                   --chromium ${DATREPACK_CHROMIUM}
                   --golden ${PROJECT_SOURCE_DIR}/tests/data/golden
                   --sample ${PROJECT_SOURCE_DIR}/examples/sample.dat
                   --output ${PROJECT_BINARY_DIR}/web-test-output)
  set_tests_properties(web.page PROPERTIES LABELS web TIMEOUT 900 RUN_SERIAL ON)
  # The benchmark: the page against the command line in one run (see bench/web_bench.mjs);
  # prints its figures and asserts nothing about time.
  set(DATREPACK_WEB_BENCH_MIB 1024 CACHE STRING "The tree the web benchmark zips, in MiB")
  add_test(NAME web.bench
           COMMAND ${DATREPACK_NODE} ${PROJECT_SOURCE_DIR}/bench/web_bench.mjs
                   --site ${DATREPACK_WEB_SITE} --npm ${DATREPACK_WEB_NPM}
                   --tool $<TARGET_FILE:datrepack> --chromium ${DATREPACK_CHROMIUM}
                   --mib ${DATREPACK_WEB_BENCH_MIB})
  set_tests_properties(web.bench PROPERTIES LABELS web TIMEOUT 1800 RUN_SERIAL ON)
endif()
