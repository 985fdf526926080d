# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by `make package` (cpack in the build folder):
# orbisk_<version>_<architecture>.deb with everything `cmake --install`
# puts under /usr. Its dependencies on shared libraries are computed by
# dpkg-shlibdeps from the program itself; listed by hand are only what the
# program loads without linking to it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbisk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ORBISK_CALLSIGN}")
set(CPACK_PACKAGE_CONTACT "${ORBISK_CALLSIGN} <${ORBISK_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decoder for the VE-DE cube satellite's CW telemetry beacon")
set(CPACK_PACKAGE_DESCRIPTION
    "Orbisk decodes the CW (Morse) telemetry beacon of the VE-DE cube satellite
by hand entry: type the hexadecimal groups UT2 to UT6 copied from a beacon
and the window shows the decoded readouts (on-board time, status words,
voltages, solar currents, temperatures and signal strengths). Save writes
them to a fixed-layout report file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORBISK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: the fonts the window falls back to
# (Liberation Sans Narrow, Liberation Mono) and Qt's window system plugins,
# which Qt loads at start and which libqt6gui6 only recommends.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qt6-qpa-plugins")
# Without it Orbisk runs on Wayland desktops through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
