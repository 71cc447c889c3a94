# What `cmake --install` puts under the prefix besides the programs, and the
# Debian package CPack makes of it (`cpack -G DEB` in the build folder;
# scripts/package.sh builds and checks it).
include(GNUInstallDirs)

set(_doc ${CMAKE_INSTALL_DATADIR}/doc/tarvoxassist)

# Manual pages and the package's changelog go in compressed, as Debian wants.
find_program(TARVOX_GZIP gzip REQUIRED)
set(_compressed)
foreach(_pair "res/desktop/tarvox-cli.1;tarvox-cli.1.gz" "res/desktop/tarvoxassist.1;tarvoxassist.1.gz"
              "res/debian/changelog;changelog.gz")
  list(GET _pair 0 _in)
  list(GET _pair 1 _out)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/package/${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package
    COMMAND ${TARVOX_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${_in} > ${PROJECT_BINARY_DIR}/package/${_out}
    DEPENDS ${PROJECT_SOURCE_DIR}/${_in})
  list(APPEND _compressed ${PROJECT_BINARY_DIR}/package/${_out})
endforeach()
add_custom_target(tarvox_package_files ALL DEPENDS ${_compressed})

install(FILES ${PROJECT_BINARY_DIR}/package/tarvox-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES res/tarvox-watch.service DESTINATION lib/systemd/system)
install(FILES res/tarvox-watch-user.service DESTINATION lib/systemd/user
        RENAME tarvox-watch.service)
install(FILES res/deploy.ini.example DESTINATION ${_doc}/examples)
install(FILES res/debian/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${_doc})

if(TARVOX_GUI)
  install(FILES ${PROJECT_BINARY_DIR}/package/tarvoxassist.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES res/desktop/tarvoxassist.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES res/desktop/example.tarvox.TarvoxAssist.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY res/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  # The client and its crash reporter live in one folder (the client starts
  # the reporter from its own folder); the menu and PATH reach the client
  # through a link.
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
  file(CREATE_LINK ../lib/tarvoxassist/tarvoxassist ${PROJECT_BINARY_DIR}/package/tarvoxassist
       SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/package/tarvoxassist DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvoxassist)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TarvoxAssist developers")
set(CPACK_PACKAGE_CONTACT "TarvoxAssist developers <dev@tarvox.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "login client for Tarvox Wi-Fi networks")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TarvoxAssist logs a computer into a managed Tarvox campus or enterprise\n\
network: it finds out whether the terminal is behind a gateway network or a\n\
portal network, logs in and out, keeps the login alive and tells the user\n\
in plain words what is going on.\n\
.\n\
The package holds the desktop client, tarvox-cli (the same engine without a\n\
window, with systemd units for staying online) and the crash reporter.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tarvox.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl (on the first request, its GnuTLS build), libcrypto (when an update
# is checked), libsecret (when the password store is first asked for),
# libsystemd and libudev (when the bus or the adapters' hardware is) are
# loaded when needed, so the dependency scan of the binaries cannot see them.
# 7.87 brings every option the client sets; libsystemd 240 the bus's call
# time-out.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl3-gnutls (>= 7.87.0), libssl3, libsecret-1-0, libsystemd0 (>= 240), libudev1")
# Opening web pages, the Wi-Fi service and the password store are used when
# the machine has them; the client works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, network-manager")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
