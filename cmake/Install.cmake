# Install tree and Debian package. Everything names itself from the variables
# set at the top of the root CMakeLists.txt.
include(GNUInstallDirs)

set(_pkg ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/zumi.desktop.in ${_pkg}/${ZUMI_APP_ID}.desktop @ONLY)
configure_file(packaging/zumi.metainfo.xml.in ${_pkg}/${ZUMI_APP_ID}.metainfo.xml @ONLY)
configure_file(packaging/zumi.1.in ${_pkg}/zumi.1 @ONLY)
configure_file(packaging/copyright ${_pkg}/copyright @ONLY)

if(ZUMI_BUILD_UI)
  install(TARGETS zumi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS zumi-tower RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${_pkg}/${ZUMI_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/${ZUMI_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Manual pages go in compressed, as Debian's rules want.
configure_file(packaging/zumi-tower.1 ${_pkg}/zumi-tower.1 COPYONLY)
set(_manpages ${_pkg}/zumi.1 ${_pkg}/zumi-tower.1)
foreach(_man ${_manpages})
  add_custom_command(OUTPUT ${_man}.gz COMMAND gzip -9 -n -c ${_man} > ${_man}.gz DEPENDS ${_man} VERBATIM)
  list(APPEND _compressed ${_man}.gz)
  install(FILES ${_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES packaging/60-zumi-lego-tower.rules DESTINATION ${ZUMI_UDEV_RULES_DIR})

# Icons: the SVG for every size, and rendered PNGs.
install(FILES res/zumi.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ZUMI_APP_ID}.svg)
foreach(_size 16 32 48 64 128 256)
  install(FILES res/zumi-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${ZUMI_APP_ID}.png)
endforeach()

# Documentation and the getting-started examples.
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/zumi)
install(FILES README.md DESTINATION ${_docdir})
install(FILES ${_pkg}/copyright DESTINATION ${_docdir})
file(GLOB _examples CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.cfg ${CMAKE_SOURCE_DIR}/examples/*.nqc
  ${CMAKE_SOURCE_DIR}/examples/*.rcx)
install(FILES ${_examples} DESTINATION ${_docdir}/examples)
install(FILES docs/getting-started.md DESTINATION ${_docdir})

# Debian's packaging rules want a compressed changelog beside the copyright.
set(_changelog ${_pkg}/changelog.Debian)
file(WRITE ${_changelog}
  "zumi (${ZUMI_VERSION_TEXT}) unstable; urgency=medium\n\n"
  "  * Release ${ZUMI_VERSION_TEXT}.\n\n"
  " -- ${ZUMI_MAINTAINER}  Wed, 16 Dec 2026 00:00:00 +0000\n")
add_custom_command(OUTPUT ${_changelog}.gz
  COMMAND gzip -9 -n -c ${_changelog} > ${_changelog}.gz
  DEPENDS ${_changelog} VERBATIM)
add_custom_target(zumi_packaging_files ALL DEPENDS ${_changelog}.gz ${_compressed})
install(FILES ${_changelog}.gz DESTINATION ${_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zumi)
set(CPACK_PACKAGE_VERSION ${ZUMI_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR "The ZUMI developers")
set(CPACK_PACKAGE_CONTACT "${ZUMI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RCX remote control from gamepads and the keyboard")
set(CPACK_PACKAGE_DESCRIPTION
  "ZUMI (${ZUMI_APP_NAME}) sends one-byte messages to a LEGO Mindstorms RCX\nbrick through the serial or USB infrared tower whenever a gamepad control\nor a keyboard key is pressed or released. It includes zumi-tower, a virtual\ntower with a virtual brick behind it that runs the brick's program, so the\nmotors a key turns show without a robot.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZUMI_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6 (>= 6.4), libsdl2-2.0-0 (>= 2.26)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nqc")
set(CPACK_STRIP_FILES ON)
include(CPack)
