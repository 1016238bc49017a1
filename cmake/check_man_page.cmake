# cmake -DGROFF=groff -DPAGE=datrepack.1 -P check_man_page.cmake: formats the page with every
# warning on and fails on any warning, or when the page has no text.
execute_process(COMMAND ${GROFF} -man -ww -b -Tutf8 -P-cbou ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE} (status ${status}):\n${warnings}")
endif()
foreach(section "NAME" "SYNOPSIS" "EXIT STATUS" "EXAMPLES")
  if(NOT text MATCHES "${section}")
    message(FATAL_ERROR "${PAGE} has no ${section} section")
  endif()
endforeach()
