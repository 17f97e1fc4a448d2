# What `make install` puts where, and the Debian package `make deb` makes
# of it with cpack.
include(GNUInstallDirs)
install(TARGETS stripflip markglean RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages name the copyright file under the prefix of the install
# that puts them (cmake --install --prefix, /usr in the package), which is
# known only when the install runs: packaging/manpages.cmake makes them
# then, compressed as Debian keeps them.
install(CODE "set(FAXPRINT_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(FAXPRINT_PAGES_DIR \"${CMAKE_BINARY_DIR}/man\")
  set(FAXPRINT_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/packaging/manpages.cmake)
install(FILES ${CMAKE_BINARY_DIR}/man/stripflip.1.gz ${CMAKE_BINARY_DIR}/man/markglean.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# stripflip's icon: 32 by 32 pixels in 16 colours, an indexed PNG.
install(FILES ${CMAKE_SOURCE_DIR}/stripflip/icon/stripflip.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)

set(CPACK_PACKAGE_NAME faxprint)
set(CPACK_PACKAGE_VENDOR "faxprint")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fax and print workflow tools: stripflip and markglean")
set(CPACK_PACKAGE_DESCRIPTION
  "stripflip repairs the bit order (FillOrder) of the fax images in a TIFF Class F\n\
file in place, reversibly, and writes correct PageNumber tags.\n\
markglean splits a PostScript print job: marked string literals go to a\n\
text file, and the job, with those literals emptied, to a PostScript file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# The package's maintainer signs its control file and its
# changelog: cmake -DFAXPRINT_MAINTAINER="Name <address>".
set(FAXPRINT_MAINTAINER "faxprint maintainers <faxprint@localhost>" CACHE STRING
  "Maintainer of the Debian package, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${FAXPRINT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FAXPRINT_MAINTAINER}")

# LICENSE as Debian's machine-readable copyright file: its copyright
# statement, and the licence text indented, its paragraphs parted by " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${licence}")
set(copyright_statement "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission" licence_start)
string(SUBSTRING "${licence}" ${licence_start} -1 licence_text)
string(STRIP "${licence_text}" licence_text)
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @copyright_statement@
License: ISC
 @licence_text@
")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog is written into the staged package by cpack itself, so that
# it carries the maintainer that cpack is given; there, too, the staged
# directories get their modes.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/stage.cmake)
set(CPACK_FAXPRINT_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog.in)
set(CPACK_FAXPRINT_DOCDIR ${CMAKE_INSTALL_DOCDIR})

include(CPack)
