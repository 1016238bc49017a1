# Install rules and CPack: a Debian package on Linux, a zip for Windows users.
include(GNUInstallDirs)

if(WIN32)
  # Unzipped, the folder holds the exe and its texts side by side, ready to take a dropped
  # archive: the players' README in English and in Japanese (not the developers' README.md,
  # whose building and benchmarks mean nothing to them) and the licence. The texts go as .txt
  # with CRLF line ends and a UTF-8 mark, so that a double click opens them readable in
  # Notepad, Japanese included.
  set(datrepack_windows_texts
      docs/player-readme.txt README.txt
      docs/player-readme-ja.txt README-ja.txt
      LICENSE LICENSE.txt)
  string(ASCII 239 187 191 utf8_mark)
  while(datrepack_windows_texts)
    list(POP_FRONT datrepack_windows_texts source target)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/windows/${target}.new "${utf8_mark}${text}")
    file(COPY_FILE ${PROJECT_BINARY_DIR}/windows/${target}.new ${PROJECT_BINARY_DIR}/windows/${target}
         ONLY_IF_DIFFERENT)
    install(FILES ${PROJECT_BINARY_DIR}/windows/${target} DESTINATION .)
  endwhile()
  install(TARGETS datrepack RUNTIME DESTINATION .)
else()
  install(TARGETS datrepack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/datrepack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where bash-completion looks for a command's completion when it is first completed.
  install(FILES completion/datrepack.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME datrepack)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_VENDOR "The datrepack developers")
set(CPACK_PACKAGE_CONTACT "The datrepack developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Unpacks ZVK3 .dat game archives into folders and packs folders back into archives")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME datrepack-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  # datrepack_VERSION_amd64.deb, the name apt and dpkg users expect.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends: computed from the libraries the executable links (dpkg-shlibdeps, in dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The lines after the summary, which CPack puts first.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Every file comes back byte for byte; a damaged or hostile archive is reported,
never trusted; a failure never destroys an earlier file. Drag-and-drop mode
extracts and re-packs each path given; option mode lists, tests, extracts and
creates archives for scripts, with exit statuses.")
endif()
include(CPack)

if(NOT WIN32)
  # The package workflow makes the Windows zip too, through the cross build's own workflow;
  # package-windows makes it alone.
  find_program(DATREPACK_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  if(DATREPACK_MINGW_CXX)
    add_custom_target(package_windows
      COMMAND ${CMAKE_COMMAND} --workflow --preset package-windows
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      USES_TERMINAL VERBATIM)
  else()
    message(STATUS "mingw-w64 not found (g++-mingw-w64-x86-64): the package workflow makes no zip")
    add_custom_target(package_windows
      COMMAND ${CMAKE_COMMAND} -E echo "mingw-w64 not found: no Windows zip" VERBATIM)
  endif()
endif()
