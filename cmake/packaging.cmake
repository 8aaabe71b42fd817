# What `cmake --install` puts where, and the packages CPack makes of it: the plug-in, the
# development host and the sandbox as programs, the README, the reference pages and the
# examples as documentation.
include(GNUInstallDirs)

install(TARGETS plinthar-provider-orvant plinthar-devhost orvant-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The README's links into docs/, examples/ and the sandbox's README hold in the installed copy too.
set(ORVANT_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/plinthar-provider-orvant)
install(FILES README.md DESTINATION ${ORVANT_DOC_DIR})
install(DIRECTORY docs examples DESTINATION ${ORVANT_DOC_DIR})
install(FILES tools/sandbox/README.md DESTINATION ${ORVANT_DOC_DIR}/tools/sandbox)

set(CPACK_PACKAGE_NAME plinthar-provider-orvant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Provider plug-in of the Plinthar host for the Orvant monitoring service, with its development host and sandbox")
set(CPACK_PACKAGE_CONTACT "plinthar-provider-orvant maintainers")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# The library packages the programs link against, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sandbox's page draws its charts with the library from this package.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libjs-chart.js)

include(CPack)
