# Install rules and release packages.
#   Windows (cross build): paco2bmp-<version>-win32.zip with both programs,
#     README.txt and LICENSE.txt at the top of the archive. scripts/release
#     zips the `cmake --install` tree itself, sorted and with the commit's
#     time; `cpack` here gives the same files in CPack's own zip.
#   Linux: paco2bmp_<version>_amd64.deb with paco in /usr/bin, its manual page
#     and the documentation in /usr/share/doc/paco2bmp. paco2bmp itself writes
#     beside its own executable, which a system folder is not, so the package
#     leaves it out; paco extract does the same job into any folder.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
  "${PROJECT_SOURCE_DIR}/packaging/changelog.in")

set(CPACK_PACKAGE_NAME paco2bmp)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The paco2bmp developers")
set(CPACK_PACKAGE_CONTACT "The paco2bmp developers <paco2bmp@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract and re-import the images of PACO game packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Text files for Windows users: CR LF line ends, names they can open.
  foreach(pair IN ITEMS README.md:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" names "${pair}")
    list(GET names 0 from)
    list(GET names 1 to)
    file(READ "${PROJECT_SOURCE_DIR}/${from}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${CMAKE_BINARY_DIR}/package/${to}" "${text}")
    install(FILES "${CMAKE_BINARY_DIR}/package/${to}" DESTINATION .)
  endforeach()
  install(TARGETS paco2bmp paco RUNTIME DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "paco2bmp-${PROJECT_VERSION}-win32")
else()
  include(GNUInstallDirs)
  install(TARGETS paco RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The manual page is made from the program's own help at build time.
  find_program(HELP2MAN help2man)
  find_program(GZIP gzip)
  if(HELP2MAN AND GZIP)
    set(man_page "${CMAKE_BINARY_DIR}/package/paco.1.gz")
    add_custom_command(OUTPUT "${man_page}"
      COMMAND ${CMAKE_COMMAND} -DPACO=$<TARGET_FILE:paco> -DHELP2MAN=${HELP2MAN} -DGZIP=${GZIP}
              -DOUTPUT=${man_page} -P "${PROJECT_SOURCE_DIR}/cmake/make_man_page.cmake"
      DEPENDS paco "${PROJECT_SOURCE_DIR}/cmake/make_man_page.cmake" "${PROJECT_SOURCE_DIR}/cmake/paco_examples.h2m"
      COMMENT "Manual page paco.1 from paco --help" VERBATIM)
    add_custom_target(man_page ALL DEPENDS "${man_page}")
    install(FILES "${man_page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "No manual page: install help2man (needed for the Debian package)")
  endif()

  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/paco2bmp)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${CMAKE_BINARY_DIR}/package/changelog" @ONLY)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/package/changelog.gz"
    COMMAND ${GZIP} -9nkf "${CMAKE_BINARY_DIR}/package/changelog"
    DEPENDS "${CMAKE_BINARY_DIR}/package/changelog" VERBATIM)
  add_custom_target(changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/package/changelog.gz")
  install(FILES "${CMAKE_BINARY_DIR}/package/changelog.gz" "${PROJECT_SOURCE_DIR}/packaging/copyright"
    DESTINATION ${doc_dir})
  install(FILES README.md DESTINATION ${doc_dir})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies are computed from the binaries by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The synopsis line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "paco lists what a PACO package or a single compressed block holds,\n"
    "extracts its images (15-bit direct colour, 4-bit and 8-bit with a colour\n"
    "table) as BMP files into any folder, and puts edited images back into the\n"
    "package.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
endif()

include(CPack)
