# Run by cpack on the staged files before it packs them.

# The Debian changelog of this native package, its entries signed by the
# package's maintainer, which `cpack -D CPACK_DEBIAN_PACKAGE_MAINTAINER=...`
# may set for one package without a new build.
set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(docdir "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_FAXPRINT_DOCDIR}")
configure_file("${CPACK_FAXPRINT_CHANGELOG}" "${docdir}/changelog" @ONLY)
execute_process(COMMAND gzip -9 -n -f "${docdir}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${docdir}/changelog")
endif()
file(CHMOD "${docdir}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The install makes directories as the umask lets it; in the package they
# are open to all. Files have their modes from the install rules.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}" DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
