# What `make install` puts where; the Debian package (debian/) installs
# through the same rules, to /usr.
include(GNUInstallDirs)
install(TARGETS stripflip markglean RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The CUPS filter where CUPS looks for filters, under the prefix: CUPS's own
# folder, /usr/lib/cups/filter, in the package, which makes its spool
# folder, /var/spool/faxprint, too. The example of a queue's PPD lines goes
# with the documentation.
install(TARGETS markglean-cups RUNTIME DESTINATION lib/cups/filter)
install(FILES ${CMAKE_SOURCE_DIR}/examples/markglean-cups.ppd
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The manual pages name the copyright file and the examples under the
# prefix of the install that puts them (cmake --install --prefix, /usr in the package), which is
# known only when the install runs: cmake/manpages.cmake makes them then,
# compressed as Debian keeps them.
install(CODE "set(FAXPRINT_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(FAXPRINT_PAGES_DIR \"${CMAKE_BINARY_DIR}/man\")
  set(FAXPRINT_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/manpages.cmake)
install(FILES ${CMAKE_BINARY_DIR}/man/stripflip.1.gz ${CMAKE_BINARY_DIR}/man/markglean.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# stripflip's icon: 32 by 32 pixels in 16 colours, an indexed PNG.
install(FILES ${CMAKE_SOURCE_DIR}/stripflip/icon/stripflip.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
# The licence, in Debian's machine-readable form, where the manual pages
# say it is.
install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
