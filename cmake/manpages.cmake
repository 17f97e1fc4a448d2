# Run by the install: the manual pages, with the paths of the copyright
# file and the examples under this install's prefix, gzipped into
# FAXPRINT_PAGES_DIR for the install rule that follows. The sources name
# them under /usr, as the package puts them.
if(IS_ABSOLUTE "${FAXPRINT_DOCDIR}")
  set(docdir "${FAXPRINT_DOCDIR}")
else()
  set(docdir "${CMAKE_INSTALL_PREFIX}/${FAXPRINT_DOCDIR}")
endif()
file(MAKE_DIRECTORY "${FAXPRINT_PAGES_DIR}")
foreach(page stripflip.1 markglean.1)
  file(READ "${FAXPRINT_SOURCE_DIR}/man/${page}" text)
  string(REPLACE "/usr/share/doc/faxprint/" "${docdir}/" text "${text}")
  file(WRITE "${FAXPRINT_PAGES_DIR}/${page}" "${text}")
  execute_process(COMMAND gzip -9 -n -f "${FAXPRINT_PAGES_DIR}/${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${FAXPRINT_PAGES_DIR}/${page}")
  endif()
endforeach()
