# The system install's documents, and the packages CPack makes from this build:
#   cpack -G ZIP / -G TGZ   the distribution folder, its files at the archive's top level
#   cpack -G DEB            the system install under /usr
# scripts/package.sh makes all three from a Release build.

# The system install's documents are the operator's: a README of what it installs and how
# to start (docs/system-README.in, with the list of programs filled in), and the copyright
# file and compressed changelog that Debian wants there. The developers' README.md and the
# distribution's DOS documents, which speak of the installer, stay out of it.
set(GAZETIK_SYSTEM_PROGRAM_LIST "")
get_property(programs GLOBAL PROPERTY GAZETIK_SYSTEM_PROGRAMS)
set(column 0)  # where the summaries start: two blanks after the longest page name
foreach(program IN LISTS programs)
  string(LENGTH "${program}(1)  " length)
  if(length GREATER column)
    set(column ${length})
  endif()
endforeach()
foreach(program IN LISTS programs)
  get_property(summary GLOBAL PROPERTY GAZETIK_SUMMARY_${program})
  string(REPLACE "\\-" "-" summary "${summary}")
  string(LENGTH "${program}(1)" length)
  math(EXPR padding "${column} - ${length}")
  string(REPEAT " " ${padding} blanks)
  string(APPEND GAZETIK_SYSTEM_PROGRAM_LIST "  ${program}(1)${blanks}${summary}\n")
endforeach()
# Only these two names are filled in: the README's display codes, @CLS@ among them, stay.
file(READ docs/system-README.in readme)
string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" readme "${readme}")
string(REPLACE "@GAZETIK_SYSTEM_PROGRAM_LIST@\n" "${GAZETIK_SYSTEM_PROGRAM_LIST}" readme
       "${readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS docs/system-README.in)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/doc/README CONTENT "${readme}")
set(GAZETIK_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${GAZETIK_CHANGELOG}
                   COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/changelog
                           ${CMAKE_BINARY_DIR}/doc/changelog
                   COMMAND gzip -n -9 -f ${CMAKE_BINARY_DIR}/doc/changelog
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/changelog VERBATIM)
add_custom_target(gazetik_changelog ALL DEPENDS ${GAZETIK_CHANGELOG})
install(FILES ${CMAKE_BINARY_DIR}/doc/README ${GAZETIK_CHANGELOG} DESTINATION ${GAZETIK_DOC_DIR})
install(FILES LICENSE DESTINATION ${GAZETIK_DOC_DIR} RENAME copyright)
gazetik_record_install()  # after every other install rule

set(CPACK_PACKAGE_NAME gazetik)
set(CPACK_PACKAGE_VENDOR "Gazetik")
set(CPACK_PACKAGE_CONTACT "Gazetik <${GAZETIK_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colour newsletter bulletins for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "Gazetik takes a heading and ten lines on a coloured entry screen in the\n\
terminal and writes the one-screen colour bulletin TOWNCRY.BBS, with the\n\
display codes for colour, clear screen and pause, for the board to show\n\
its callers.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# The archives hold the distribution folder only, flat, as the installer copies it.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${GAZETIK_DIST_COMPONENT})
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_FILE_NAME gazetik-${PROJECT_VERSION})

# The DEB is the default (system) install, without the distribution component.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_GENERATOR ZIP TGZ DEB)
# Packages are for operators: cpack says so when the build is not a Release build.
set(CPACK_GAZETIK_BUILD_TYPE ${CMAKE_BUILD_TYPE})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/GazetikCPackChecks.cmake)

include(CPack)
