# The Debian package: `cpack -G DEB` in the build folder makes pulsebay_<version>_<arch>.deb with
# everything the install rules put in place (the application, the helper, the tools, the helper's
# units and polkit actions, the sysctl drop-in, the desktop entry and icon, the manual pages), plus
# the maintainer scripts that enable and start the helper's socket on the first install and stop it
# on removal.

set(PULSEBAY_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)

# What every Debian package carries in its doc folder.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/pulsebay)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(READ ${PULSEBAY_DEBIAN_DIR}/changelog changelog)
string(REPLACE "@VERSION@" "${PROJECT_VERSION}" changelog "${changelog}")
string(REPLACE "@DATE@" "${changelog_date}" changelog "${changelog}")
file(WRITE ${CMAKE_BINARY_DIR}/debian/changelog "${changelog}")
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
                     COMMAND ${GZIP_PROGRAM} -9nfk ${CMAKE_BINARY_DIR}/debian/changelog
                     DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
  add_custom_target(pulsebay-debian-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${doc_dir})
endif()
install(FILES ${PULSEBAY_DEBIAN_DIR}/copyright DESTINATION ${doc_dir})

# Manual pages, compressed as Debian keeps them: one for each program (the tray program's only when
# it is built).
set(man_pages pulsebay-nettop.1 pulsebay-netquality.1 pulsebay-helper.8)
if(PULSEBAY_BUILD_APP)
  list(APPEND man_pages pulsebay.1)
endif()
if(GZIP_PROGRAM)
  set(compressed_pages)
  foreach(page ${man_pages})
    string(REGEX MATCH "[0-9]$" section ${page})
    set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/man/${page}
                               ${CMAKE_BINARY_DIR}/man/${page}
                       COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/man/${page}
                       DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page} VERBATIM)
    list(APPEND compressed_pages ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(pulsebay-man-pages ALL DEPENDS ${compressed_pages})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pulsebay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Pulsebay)
set(CPACK_PACKAGE_CONTACT "The Pulsebay developers <dev@pulsebay.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network health monitor for the desktop tray")
set(CPACK_PACKAGE_DESCRIPTION
    "Pulsebay watches the path from this computer to the internet as a chain
of hops (link, router, VPN, DNS, internet), judges each hop every two
seconds and says in one sentence what is wrong. It shows status dots in
the tray with a panel of details, switches the system's DNS servers
through a small privileged helper that systemd starts on demand, and
measures per-process traffic and the line's responsiveness.")
# Files go under /usr whatever the build's own install prefix; the units, polkit actions and
# sysctl drop-in have absolute destinations of their own, which the staging folder takes in as they are.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# polkitd answers the helper's questions; systemd starts it on its socket; the maintainer scripts
# enable and start that socket with init-system-helpers' deb-systemd-helper and deb-systemd-invoke.
# ca-certificates makes the certificate store every HTTPS check trusts (libcurl only recommends it)
# and holds the distribution's roots the TLS check compares with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "polkitd, systemd, init-system-helpers (>= 1.52), ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PULSEBAY_DEBIAN_DIR}/postinst ${PULSEBAY_DEBIAN_DIR}/prerm ${PULSEBAY_DEBIAN_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
