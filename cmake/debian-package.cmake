# The Debian package, pelwick_<version>_amd64.deb, made by
# `cmake --build build --target package` (scripts/package.sh). Its content is
# what the install rules put under /usr; the files Debian asks of every
# package beside it (the copyright in Debian's machine-readable form, the
# changelog) are written here from the project's own LICENSE and version.

set(PELWICK_MAINTAINER "The pelwick developers <pelwick@example.org>")
set(debian_dir ${CMAKE_BINARY_DIR}/debian)

# /usr/share/doc/pelwick/copyright: the licence text of LICENSE, as one
# "License:" paragraph (its lines indented by one blank, an empty line
# written as " .").
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${licence}")
set(copyright_holder ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" licence_start)
string(SUBSTRING "${licence}" ${licence_start} -1 licence_text)
string(STRIP "${licence_text}" licence_text)
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
file(WRITE ${debian_dir}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: pelwick\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  " ${licence_text}\n")
install(FILES ${debian_dir}/copyright DESTINATION share/doc/pelwick)

# The changelog: one entry, for this version. The version has no Debian
# revision (the package is made here, from the project's own tree), so it
# is a native package, whose one changelog is changelog.gz. Its date is the build's
# (SOURCE_DATE_EPOCH when set, so a rebuild can be the same package).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${debian_dir}/changelog
  "pelwick (${PROJECT_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * pelwick ${PROJECT_VERSION}.\n"
  "\n"
  " -- ${PELWICK_MAINTAINER}  ${changelog_date}\n")
# Compressed as Debian wants it: the most, and without name or time stamp.
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
  COMMAND gzip -9nkf ${debian_dir}/changelog
  DEPENDS ${debian_dir}/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(pelwick_debian_changelog ALL DEPENDS ${debian_dir}/changelog.gz)
install(FILES ${debian_dir}/changelog.gz DESTINATION share/doc/pelwick)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelwick)
set(CPACK_PACKAGE_VENDOR "The pelwick developers")
set(CPACK_PACKAGE_CONTACT ${PELWICK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELWICK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "flash downloader for microcontrollers with a UART boot loader")
# Lines of at most 80 characters, as the control file wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "pelwick writes an Intel HEX file into the flash of a microcontroller whose"
  "boot loader listens on a serial port: it checks that the board is the part"
  "named, erases the pages the file touches, writes and verifies them, and can"
  "start the program."
  ""
  "It comes as a desktop window (pelwick) and as a console program for build"
  "scripts (pelwick-cli) with machine-readable output, and with a simulated"
  "board (pelwick-devsim) to try them without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# pelwick_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Depends: from the libraries the programs load, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs without their debugging information, and every folder and
# file with the permissions Debian expects, whatever the builder's umask.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
