# The Debian package of the program: `cpack -G DEB` in the build tree writes ombrell_<version>_<arch>.deb.
# What goes into it is decided by the install rules (resources/CMakeLists.txt).
set(CPACK_PACKAGE_NAME ombrell)
set(CPACK_PACKAGE_VENDOR "Ombrell 開発チーム")
set(CPACK_PACKAGE_CONTACT "Ombrell 開発チーム <support@ombrell.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://ombrell.example.org/")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds redundant files by name, size, content, date or extension")
set(CPACK_PACKAGE_DESCRIPTION
    "Ombrell collects files dropped from the file manager or chosen in a folder tree, compares them in one of
seven modes (same name, same size, same leading content, same creation date, same extension, name
containing a fragment, created on a given day) and lists the matches in groups. Checked files can be
opened, copied to the clipboard, moved to the trash or deleted. The interface is Japanese.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries the programs link (Qt6 Svg among them, which also brings the SVG icon engine)
# come from dpkg-shlibdeps; the Japanese fonts and the desktop's opener of links are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk, xdg-utils, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
