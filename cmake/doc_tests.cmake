# Tests of the documents: the README's examples, and the manual page's markup.
find_package(Python3 QUIET COMPONENTS Interpreter)
find_program(DATREPACK_BASH bash)
if(Python3_FOUND AND DATREPACK_BASH)
  add_test(NAME readme.examples
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/.ci/readme_commands.py
                   --phase scratch --phase option-mode --tool $<TARGET_FILE:datrepack>)
else()
  message(STATUS "Python 3 or bash not found: the README's examples are not tested")
endif()

find_program(DATREPACK_GROFF groff)
if(DATREPACK_GROFF)
  # groff warns on standard error and still succeeds; any warning fails the test.
  add_test(NAME docs.man_page
           COMMAND ${CMAKE_COMMAND} -DGROFF=${DATREPACK_GROFF}
                   -DPAGE=${PROJECT_SOURCE_DIR}/docs/datrepack.1
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_man_page.cmake)
else()
  message(STATUS "groff not found (groff-base): the manual page's markup is not checked")
endif()
