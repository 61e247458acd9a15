# How a program joins the two ways Gazetik ships:
#   the distribution folder (build/dist, the ZIP and TGZ): every program, its manual page,
#     GAZETIK.DOC, README.DOC and LICENSE side by side, as the installer copies them;
#   the system install (cmake --install, the DEB): only programs marked SYSTEM, in bin/,
#     with their manual pages in share/man/man1/.
#
#   gazetik_add_program(TARGET target NAME file-name [SYSTEM] [MANUAL page.1.in])
#
# MANUAL is a roff page; @PROJECT_VERSION@ in it becomes the version, and a block between
# the marks
#   .\" distribution only {        .\" system install only {
#   ...                            ...
#   .\" }                          .\" }
# stays only in that way's page (the distribution's installer, say, is no part of the
# system install). The distribution's install rules belong to the component
# "distribution", left out of a plain cmake --install.
include(GNUInstallDirs)

set(GAZETIK_DIST_COMPONENT distribution)

# Every directory an install makes is rwxr-xr-x, whatever the installing user's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# What an install made, for the uninstall (build/uninstall.cmake) to remove it and nothing
# else: before anything is installed, the directories of the system install that do not
# exist yet; after everything (gazetik_record_install), the files. A staged install
# (DESTDIR, as cpack's) puts nothing in place and is not recorded.
set(GAZETIK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/gazetik)
set(GAZETIK_INSTALL_RECORD ${CMAKE_BINARY_DIR}/install_record.txt)
set(GAZETIK_SYSTEM_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${GAZETIK_DOC_DIR})
string(CONFIGURE [[
  set(gazetik_made "")
  if("$ENV{DESTDIR}" STREQUAL "")
    foreach(gazetik_dir @GAZETIK_SYSTEM_DIRS@)
      set(gazetik_dir "${CMAKE_INSTALL_PREFIX}/${gazetik_dir}")
      while(NOT EXISTS "${gazetik_dir}")
        list(APPEND gazetik_made "${gazetik_dir}")
        get_filename_component(gazetik_dir "${gazetik_dir}" DIRECTORY)
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES gazetik_made)
    list(SORT gazetik_made ORDER DESCENDING)  # a folder after everything inside it
  endif()
]] code @ONLY)
install(CODE "${code}")

# The last install rule: the record of the files and folders made, one "file" or "folder"
# and its path a line.
function(gazetik_record_install)
  string(CONFIGURE [[
    if("$ENV{DESTDIR}" STREQUAL "")
      set(gazetik_record "")
      foreach(gazetik_path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        string(APPEND gazetik_record "file ${gazetik_path}\n")
      endforeach()
      foreach(gazetik_path IN LISTS gazetik_made)
        string(APPEND gazetik_record "folder ${gazetik_path}\n")
      endforeach()
      file(WRITE "@GAZETIK_INSTALL_RECORD@" "${gazetik_record}")
    endif()
  ]] code @ONLY)
  install(CODE "${code}")
endfunction()

configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake
               @ONLY)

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
    set_property(GLOBAL APPEND PROPERTY GAZETIK_SYSTEM_PROGRAMS ${PROGRAM_NAME})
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
# share/man/man1 as NAME.1.gz (compressed without a time stamp, as Debian wants it), each
# with its own way's blocks only. A system page's one-line summary (its NAME line) goes
# into the system install's README.
function(gazetik_add_manual name source system)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  set(page ${GAZETIK_DIST_DIR}/${name}.1)
  gazetik_write_page_variant("${text}" distribution ${page})
  install(FILES ${page} DESTINATION . COMPONENT ${GAZETIK_DIST_COMPONENT} EXCLUDE_FROM_ALL)
  set_property(GLOBAL APPEND PROPERTY GAZETIK_MANUALS ${page})
  if(system)
    set(system_page ${CMAKE_BINARY_DIR}/man/${name}.1)
    gazetik_write_page_variant("${text}" "system install" ${system_page})
    set(packed ${system_page}.gz)
    add_custom_command(OUTPUT ${packed}
                       COMMAND gzip -n -9 -k -f ${system_page}
                       DEPENDS ${system_page} VERBATIM)
    add_custom_target(${name}_manual ALL DEPENDS ${packed})
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    string(REGEX MATCH "\n\\.SH NAME\n[^\n]* \\\\- ([^\n]*)" _ "${text}")
    set_property(GLOBAL PROPERTY GAZETIK_SUMMARY_${name} "${CMAKE_MATCH_1}")
  endif()
endfunction()

# Writes `text` for one way of shipping ("distribution" or "system install") to `output`
# with @VAR@ filled in: the blocks marked for that way without their marks, the blocks
# marked for the other way left out. The file is touched only when its text changes.
function(gazetik_write_page_variant text variant output)
  set(kept "")
  set(close_mark ".\\\" }\n")
  string(LENGTH "${close_mark}" close_length)
  while(text MATCHES "\\.\\\\\" (distribution|system install) only {\n")
    set(mark "${CMAKE_MATCH_0}")
    set(block_variant "${CMAKE_MATCH_1}")
    string(FIND "${text}" "${mark}" start)
    string(LENGTH "${mark}" mark_length)
    string(SUBSTRING "${text}" 0 ${start} before)
    string(APPEND kept "${before}")
    math(EXPR start "${start} + ${mark_length}")
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" "${close_mark}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${output}: a '${mark}' block without its end mark")
    endif()
    if(block_variant STREQUAL variant)
      string(SUBSTRING "${text}" 0 ${end} block)
      string(APPEND kept "${block}")
    endif()
    math(EXPR end "${end} + ${close_length}")
    string(SUBSTRING "${text}" ${end} -1 text)
  endwhile()
  string(APPEND kept "${text}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${kept}" @ONLY)
endfunction()

# A document of the distribution folder, copied as it is.
function(gazetik_add_document source)
  get_filename_component(name ${source} NAME)
  configure_file(${source} ${GAZETIK_DIST_DIR}/${name} COPYONLY)
  install(FILES ${GAZETIK_DIST_DIR}/${name} DESTINATION .
          COMPONENT ${GAZETIK_DIST_COMPONENT} EXCLUDE_FROM_ALL)
endfunction()
