# Run by CPack on the staged files before the Debian package is made: the
# binary is stripped, the manual page and the changelog are compressed, as
# Debian wants them.
file(GLOB _binaries ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/games/pelmak)
foreach(f IN LISTS _binaries)
  execute_process(COMMAND ${CPACK_PELMAK_STRIP} --remove-section=.comment --remove-section=.note
                          --strip-unneeded ${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not strip ${f}")
  endif()
endforeach()

file(GLOB_RECURSE _to_compress
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man6/*.6
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/pelmak/changelog)
foreach(f IN LISTS _to_compress)
  execute_process(COMMAND gzip -9nf ${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not compress ${f}")
  endif()
endforeach()
