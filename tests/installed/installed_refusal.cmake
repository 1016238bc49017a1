# cmake -DSOURCE=... -DWORK=... -DSAMPLE=... -P installed_refusal.cmake: configures the tool
# with a staging CMAKE_INSTALL_PREFIX, installs it there, and checks that the installed copy
# refuses the drag-and-drop mode (status 2, the reason in the user's language, nothing written
# anywhere) while a copy in a folder of the user's own runs it as always, and that the
# installed copy's option mode works.
file(REMOVE_RECURSE ${WORK}/stage ${WORK}/play ${WORK}/mine)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_INSTALL_PREFIX=${WORK}/stage -DDATREPACK_BUILD_TESTS=OFF
          -DDATREPACK_BUILD_BENCHMARKS=OFF
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the staging build failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target datrepack -- -j4
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the staging build failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${WORK}/build OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing into ${WORK}/stage failed: ${status}")
endif()
set(installed ${WORK}/stage/bin/datrepack)
file(MAKE_DIRECTORY ${WORK}/play)
file(COPY_FILE ${SAMPLE} ${WORK}/play/data.dat)

function(run_tool tool locale)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${locale} LANG= LC_MESSAGES=
                          ${tool} ${ARGN}
                  INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  set(out "${out}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()

# The installed copy, in English and in Japanese: refused, nothing extracted or packed.
run_tool(${installed} C.UTF-8 ${WORK}/play/data.dat)
if(NOT status EQUAL 2 OR NOT out MATCHES "^datrepack: this copy is installed in ${WORK}/stage/bin,"
   OR NOT out MATCHES "datrepack -x data.dat -C data")
  message(FATAL_ERROR "the installed copy was not refused in English (${status}):\n${out}")
endif()
run_tool(${installed} ja_JP.UTF-8 ${WORK}/play/data.dat)
if(NOT status EQUAL 2 OR NOT out MATCHES "このプログラムは ${WORK}/stage/bin にインストールされている")
  message(FATAL_ERROR "the installed copy was not refused in Japanese (${status}):\n${out}")
endif()
file(GLOB beside RELATIVE ${WORK}/stage/bin ${WORK}/stage/bin/*)
if(NOT beside STREQUAL "datrepack" OR EXISTS ${WORK}/play/data)
  message(FATAL_ERROR "the refused run wrote something: ${beside}")
endif()

# Its option mode is untouched.
run_tool(${installed} C.UTF-8 -t ${WORK}/play/data.dat)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed copy's option mode failed (${status}):\n${out}")
endif()

# A copy in a folder of the user's own: the drag-and-drop mode as always.
file(MAKE_DIRECTORY ${WORK}/mine)
file(COPY ${installed} DESTINATION ${WORK}/mine)
run_tool(${WORK}/mine/datrepack C.UTF-8 ${WORK}/play/data.dat)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/mine/data.dat.dat OR NOT EXISTS ${WORK}/play/data)
  message(FATAL_ERROR "the user's own copy did not extract and pack (${status}):\n${out}")
endif()
message(STATUS "installed copy refused, the user's own copy ran")
