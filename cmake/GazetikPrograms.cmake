# How a program joins the two ways Gazetik ships:
#   the distribution folder (build/dist, the ZIP and TGZ): every program, its manual page,
#     GAZETIK.DOC, README.DOC and LICENSE side by side, as the installer copies them;
#   the system install (cmake --install, the DEB): only programs marked SYSTEM, in bin/,
#     with their manual pages in share/man/man1/.
#
#   gazetik_add_program(TARGET target NAME file-name [SYSTEM] [MANUAL page.1.in])
#
# MANUAL is a roff page; @PROJECT_VERSION@ in it becomes the version. The distribution's
# install rules belong to the component "distribution", left out of a plain cmake --install.
include(GNUInstallDirs)

set(GAZETIK_DIST_COMPONENT distribution)

function(gazetik_add_program)
  cmake_parse_arguments(PROGRAM "SYSTEM" "TARGET;NAME;MANUAL" "" ${ARGN})
  if(PROGRAM_NAME STREQUAL "install")
    gazetik_add_renamed_program(${PROGRAM_TARGET} ${PROGRAM_NAME})
  else()
    set_target_properties(${PROGRAM_TARGET} PROPERTIES OUTPUT_NAME ${PROGRAM_NAME}
                          RUNTIME_OUTPUT_DIRECTORY ${GAZETIK_DIST_DIR})
    install(TARGETS ${PROGRAM_TARGET} RUNTIME DESTINATION .
            COMPONENT ${GAZETIK_DIST_COMPONENT} EXCLUDE_FROM_ALL)
  endif()
  if(PROGRAM_SYSTEM)
    install(TARGETS ${PROGRAM_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  if(PROGRAM_MANUAL)
    gazetik_add_manual(${PROGRAM_NAME} ${PROGRAM_MANUAL} "${PROGRAM_SYSTEM}")
  endif()
endfunction()

# A program whose name is one of CMake's own targets ("install"): a build output of that
# name would clash with the target under Ninja, so the program is built under its target's
# name and copied into the distribution folder as NAME; its install rule strips it as
# install(TARGETS) would.
function(gazetik_add_renamed_program target name)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/programs)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}>
                             ${GAZETIK_DIST_DIR}/${name} VERBATIM)
  install(PROGRAMS ${GAZETIK_DIST_DIR}/${name} DESTINATION .
          COMPONENT ${GAZETIK_DIST_COMPONENT} EXCLUDE_FROM_ALL)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
                  execute_process(COMMAND \"${CMAKE_STRIP}\"
                                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}\")
                endif()"
          COMPONENT ${GAZETIK_DIST_COMPONENT} EXCLUDE_FROM_ALL)
endfunction()

# The page goes into the distribution folder as NAME.1 and, for a system program, into
# share/man/man1 as NAME.1.gz (compressed without a time stamp, as Debian wants it).
function(gazetik_add_manual name source system)
  set(page ${GAZETIK_DIST_DIR}/${name}.1)
  configure_file(${source} ${page} @ONLY)
  install(FILES ${page} DESTINATION . COMPONENT ${GAZETIK_DIST_COMPONENT} EXCLUDE_FROM_ALL)
  set_property(GLOBAL APPEND PROPERTY GAZETIK_MANUALS ${page})
  if(system)
    set(packed ${CMAKE_BINARY_DIR}/man/${name}.1.gz)
    add_custom_command(OUTPUT ${packed}
                       COMMAND ${CMAKE_COMMAND} -E copy ${page} ${CMAKE_BINARY_DIR}/man/${name}.1
                       COMMAND gzip -n -9 -f ${CMAKE_BINARY_DIR}/man/${name}.1
                       DEPENDS ${page} VERBATIM)
    add_custom_target(${name}_manual ALL DEPENDS ${packed})
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

# A document of the distribution folder, copied as it is.
function(gazetik_add_document source)
  get_filename_component(name ${source} NAME)
  configure_file(${source} ${GAZETIK_DIST_DIR}/${name} COPYONLY)
  install(FILES ${GAZETIK_DIST_DIR}/${name} DESTINATION .
          COMPONENT ${GAZETIK_DIST_COMPONENT} EXCLUDE_FROM_ALL)
endfunction()
