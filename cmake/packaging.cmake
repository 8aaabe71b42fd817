# What `cmake --install` puts where: the plug-in and the three tools as programs with their
# man pages, the README, the reference pages and the examples as documentation, and the
# Debian policy files. scripts/release makes the .deb and the .tar.gz from an install into
# a staging folder (packaging/make-packages), so that the bytes depend on the commit alone.
include(GNUInstallDirs)

set(ORVANT_PROGRAMS plinthar-provider-orvant plinthar-devhost orvant-sandbox orvant-query)
install(TARGETS ${ORVANT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The README's links into docs/, examples/ and the sandbox's README hold in the installed copy too.
set(ORVANT_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/plinthar-provider-orvant)
install(FILES README.md DESTINATION ${ORVANT_DOC_DIR})
install(DIRECTORY docs examples DESTINATION ${ORVANT_DOC_DIR})
install(FILES tools/sandbox/README.md DESTINATION ${ORVANT_DOC_DIR}/tools/sandbox)
install(FILES packaging/copyright LICENSE DESTINATION ${ORVANT_DOC_DIR})

# Compressed without a name or time stamp (gzip -n), so that two builds give the same bytes.
function(orvant_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9nc ${source} > ${output}
                     DEPENDS ${source}
                     COMMENT "Compressing ${output}"
                     VERBATIM)
endfunction()

set(ORVANT_PACKAGE_FILES)
orvant_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
list(APPEND ORVANT_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${ORVANT_DOC_DIR})

# Man pages from each program's --help, made with help2man at build time, with the sections
# no --help holds (ENVIRONMENT, FILES, SEE ALSO) from packaging/man/PROGRAM.h2m; help2man
# reads the help through packaging/help-for-man, which gives it the usage in the form it
# takes a SYNOPSIS from. The version is
# the project's, given to help2man directly, which is what every program's --version prints.
# Their date is the commit's (SOURCE_DATE_EPOCH when the environment sets it), read at each
# configure, so that a page changes only with the commit.
find_program(HELP2MAN help2man)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ORVANT_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE ORVANT_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT ORVANT_SOURCE_DATE_EPOCH)
    set(ORVANT_SOURCE_DATE_EPOCH 0)
  endif()
endif()
if(HELP2MAN)
  set(man_plinthar-provider-orvant "provider plug-in of the Plinthar host for the Orvant monitoring service")
  set(man_plinthar-devhost "development host that drives a Plinthar provider plug-in")
  set(man_orvant-sandbox "local stand-in of the Orvant monitoring service's REST API v2")
  set(man_orvant-query "run chart queries and manage external links of the Orvant service")
  foreach(program IN LISTS ORVANT_PROGRAMS)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    set(include ${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(OUTPUT ${page}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ORVANT_SOURCE_DATE_EPOCH}
                               ${HELP2MAN} --no-info --section=1
                               "--name=${man_${program}}" "--version-string=${PROJECT_VERSION}"
                               --include=${include} --output=${page}
                               "${CMAKE_SOURCE_DIR}/packaging/help-for-man $<TARGET_FILE:${program}>"
                       DEPENDS ${program} ${include} ${CMAKE_SOURCE_DIR}/packaging/help-for-man
                       COMMENT "Writing the man page of ${program}"
                       VERBATIM)
    orvant_gzip(${page} ${page}.gz)
    list(APPEND ORVANT_PACKAGE_FILES ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(STATUS "help2man not found: no man pages (scripts/install-deps installs it)")
endif()
add_custom_target(package_files ALL DEPENDS ${ORVANT_PACKAGE_FILES})
