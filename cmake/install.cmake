# What `make install` puts where; the Debian package (debian/) installs
# through the same rules, to /usr.
include(GNUInstallDirs)
install(TARGETS stripflip markglean RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages name the copyright file under the prefix of the install
# that puts them (cmake --install --prefix, /usr in the package), which is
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
