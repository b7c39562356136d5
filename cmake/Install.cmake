# Installation and packages: `cmake --install` puts qv, its manual page and its
# bash completion under the prefix; CPack wraps the same tree as .deb, .rpm and
# .tar.gz, each named for the architecture qv was built for.
include(GNUInstallDirs)

# The completion offers the supported regions, which are the keys of the Depot
# document: read them from it, so the list cannot drift from what qv accepts.
set(qv_depot_document ${CMAKE_CURRENT_SOURCE_DIR}/endpoints/depot.yaml)
file(STRINGS ${qv_depot_document} qv_depot_keys REGEX "^[^ #][^:]*:")
list(TRANSFORM qv_depot_keys REPLACE ":.*$" "")
list(JOIN qv_depot_keys " " QV_REGIONS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qv_depot_document})
set(QV_COMPLETION_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/completion/qv)
configure_file(completion/qv.bash.in ${QV_COMPLETION_SCRIPT} @ONLY)
if(TARGET qv_tests)
  target_compile_definitions(qv_tests PRIVATE QV_COMPLETION_SCRIPT="${QV_COMPLETION_SCRIPT}")
endif()

# Debian ships manual pages compressed, without a time stamp in the header.
set(qv_manual ${CMAKE_CURRENT_BINARY_DIR}/man/qv.1.gz)
add_custom_command(OUTPUT ${qv_manual}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
  COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/man/qv.1 > ${qv_manual}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/qv.1 VERBATIM)
add_custom_target(qv_docs ALL DEPENDS ${qv_manual})

# Installing and packaging need qv and its manual, not the tests or benchmarks
# that the same build directory may be set up for: `make install` and `make
# package` build just those two first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS qv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${qv_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QV_COMPLETION_SCRIPT} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR "DEB;RPM;TGZ")
set(CPACK_PACKAGE_NAME qv)
set(CPACK_PACKAGE_VENDOR quorvel)
set(CPACK_PACKAGE_CONTACT "quorvel developers <qv@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "diagnose the vlt backup client: known problems in its logs, reach of the service")
set(CPACK_PACKAGE_DESCRIPTION
  "qv reads the vlt backup client's logs and reports, per day, each known problem
with a suggested solution, or tests whether this host can reach the service's
endpoints in a region over the public and the private-line names.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

# A cross build packages for its target, not for the machine that builds it:
# the .deb takes Debian's name of the architecture, the .rpm and the .tar.gz
# the processor's. Elsewhere CPack asks the build machine.
set(qv_debian_architectures x86_64 amd64 aarch64 arm64)
list(FIND qv_debian_architectures ${CMAKE_SYSTEM_PROCESSOR} qv_processor_at)
if(NOT qv_processor_at EQUAL -1)
  math(EXPR qv_processor_at "${qv_processor_at} + 1")
  list(GET qv_debian_architectures ${qv_processor_at} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Static: no shared library to depend on. The check action reads the process
# list through ps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS procps)

# The .rpm says what the .deb says. Nothing in the project grants a licence.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE Proprietary)
set(CPACK_RPM_PACKAGE_GROUP Applications/System)
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# Directories the system or other packages own: qv owns only its three files.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/${CMAKE_INSTALL_MANDIR} /usr/${CMAKE_INSTALL_MANDIR}/man1
  /usr/${CMAKE_INSTALL_DATADIR}/bash-completion
  /usr/${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The .rpm holds the very files of the .deb: rpmbuild is kept from adding
# /usr/lib/.build-id links and from stripping qv again with the build machine's
# strip, which cannot read a cross-built qv (CPack strips with the right one).
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none
%define __os_install_post %{nil}")
include(CPack)
