# The calls of platform_posix.cpp that only some POSIX systems have, found once; each one found
# becomes DATREPACK_HAVE_<NAME> for the file, which takes a portable fallback for each one
# missing. datrepack_posix_features(target PORTABLE) builds the file as if none were found, so
# that the fallbacks are tested on a system that has them all.
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(O_PATH fcntl.h DATREPACK_HAVE_O_PATH)
check_cxx_symbol_exists(O_TMPFILE fcntl.h DATREPACK_HAVE_O_TMPFILE)
check_cxx_symbol_exists(AT_EMPTY_PATH fcntl.h DATREPACK_HAVE_AT_EMPTY_PATH)
check_cxx_symbol_exists(posix_fallocate fcntl.h DATREPACK_HAVE_POSIX_FALLOCATE)
check_cxx_symbol_exists(sched_getaffinity sched.h DATREPACK_HAVE_SCHED_GETAFFINITY)
# /proc/self/exe and /proc/self/fd: Linux's, checked again when the program runs.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(DATREPACK_HAVE_PROC_SELF ON)
endif()

function(datrepack_posix_features target portable)
  if(portable)
    return()
  endif()
  foreach(feature O_PATH O_TMPFILE AT_EMPTY_PATH POSIX_FALLOCATE SCHED_GETAFFINITY PROC_SELF)
    if(DATREPACK_HAVE_${feature})
      target_compile_definitions(${target} PRIVATE DATREPACK_HAVE_${feature}=1)
    endif()
  endforeach()
endfunction()
