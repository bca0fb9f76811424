# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# Run by CPack on the staged files before the Debian package is made: the
# binary is stripped, the manual page, the changelog and the larger documents
# are compressed, as Debian wants them.
file(GLOB _binaries ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/games/pelmak)
foreach(f IN LISTS _binaries)
  execute_process(COMMAND ${CPACK_PELMAK_STRIP} --remove-section=.comment --remove-section=.note
                          --strip-unneeded ${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not strip ${f}")
  endif()
endforeach()

# The changelog always, and every document above 4 KB but the copyright
# (which stays readable as it is), as dh_compress does.
file(GLOB_RECURSE _to_compress
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man6/*.6
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/pelmak/changelog)
file(GLOB _docs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/pelmak/*)
foreach(f IN LISTS _docs)
  file(SIZE ${f} _size)
  get_filename_component(_name ${f} NAME)
  if(_size GREATER 4096 AND NOT _name STREQUAL "copyright" AND NOT _name MATCHES "\\.gz$")
    list(APPEND _to_compress ${f})
  endif()
endforeach()
list(REMOVE_DUPLICATES _to_compress)
foreach(f IN LISTS _to_compress)
  execute_process(COMMAND gzip -9nf ${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not compress ${f}")
  endif()
endforeach()
