# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers
#
# The releases of CHANGELOG.md, read at configure time: every entry is a
# heading "## VERSION (YYYY-MM-DD)" and a list of "- " items (continued on
# lines indented by two spaces). Sets
#
#   PELMAK_RELEASE_VERSION, PELMAK_RELEASE_DATE   the top entry's (the date ISO)
#   PELMAK_DEBIAN_CHANGELOG    every entry as the Debian changelog has it
#   PELMAK_METAINFO_RELEASES   every entry as a <release> of the software-centre entry
#
# The Debian changelog names PELMAK_CREDITS_AUTHOR and PELMAK_CREDITS_EMAIL.
set(_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})
file(READ ${_changelog} _text)

# "Tue, 22 Dec 2026 12:00:00 +0000" for 2026 12 22 (Sakamoto's day of the week).
function(_pelmak_rfc2822_date out year month day)
  math(EXPR _m "1${month} - 100")
  math(EXPR _d "1${day} - 100")
  set(_y ${year})
  if(_m LESS 3)
    math(EXPR _y "${_y} - 1")
  endif()
  math(EXPR _i "${_m} - 1")
  list(GET _pelmak_month_offsets ${_i} _t)
  math(EXPR _w "(${_y} + ${_y} / 4 - ${_y} / 100 + ${_y} / 400 + ${_t} + ${_d}) % 7")
  list(GET _pelmak_weekdays ${_w} _wname)
  list(GET _pelmak_months ${_i} _mname)
  set(${out} "${_wname}, ${day} ${_mname} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()
set(_pelmak_month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
set(_pelmak_weekdays Sun Mon Tue Wed Thu Fri Sat)
set(_pelmak_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

function(_pelmak_xml out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "`" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(_debian "")
set(_metainfo "")
set(_version "")
set(_item "")
set(_items 0)
set(_number 0)
set(PELMAK_RELEASE_VERSION "")

# The entry read so far, ended by the next heading or the end of the file.
macro(_pelmak_close_entry)
  if(NOT _version STREQUAL "")
    if(_items EQUAL 0)
      message(FATAL_ERROR "CHANGELOG.md: the entry of ${_version} has no items")
    endif()
    string(APPEND _debian "\n -- ${PELMAK_CREDITS_AUTHOR} <${PELMAK_CREDITS_EMAIL}>  ${_rfc}\n")
    string(APPEND _metainfo "        </ul>\n      </description>\n    </release>\n")
  endif()
endmacro()

# The lines are taken one by one with string(FIND), never as a CMake list, so
# that a ; or a bracket in the text stays as it is.
string(APPEND _text "\n")
while(NOT _text STREQUAL "")
  string(FIND "${_text}" "\n" _nl)
  string(SUBSTRING "${_text}" 0 ${_nl} _line)
  math(EXPR _nl "${_nl} + 1")
  string(SUBSTRING "${_text}" ${_nl} -1 _text)
  math(EXPR _number "${_number} + 1")

  # An item ends at anything but its own indented lines.
  if(NOT _item STREQUAL "" AND NOT _line MATCHES "^  [^ ]")
    _pelmak_xml(_li "${_item}")
    string(APPEND _metainfo "          <li>${_li}</li>\n")
    set(_item "")
  endif()

  if(_line MATCHES "^## ")
    if(NOT _line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      message(FATAL_ERROR "CHANGELOG.md:${_number}: not a heading '## VERSION (YYYY-MM-DD)'")
    endif()
    _pelmak_close_entry()
    set(_version ${CMAKE_MATCH_1})
    set(_date "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
    _pelmak_rfc2822_date(_rfc ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    set(_items 0)
    if(PELMAK_RELEASE_VERSION STREQUAL "")
      set(PELMAK_RELEASE_VERSION ${_version})
      set(PELMAK_RELEASE_DATE ${_date})
    else()
      string(APPEND _debian "\n")
    endif()
    string(APPEND _debian "pelmak (${_version}) unstable; urgency=medium\n\n")
    string(APPEND _metainfo "    <release version=\"${_version}\" date=\"${_date}\">\n"
                            "      <description>\n        <ul>\n")
  elseif(_version STREQUAL "" OR _line STREQUAL "")
    # The title and the words before the first entry; empty lines.
  elseif(_line MATCHES "^- (.+)$")
    string(APPEND _debian "  * ${CMAKE_MATCH_1}\n")
    set(_item "${CMAKE_MATCH_1}")
    math(EXPR _items "${_items} + 1")
  elseif(_line MATCHES "^  ([^ ].*)$" AND NOT _item STREQUAL "")
    string(APPEND _debian "    ${CMAKE_MATCH_1}\n")
    string(APPEND _item " ${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "CHANGELOG.md:${_number}: neither a heading, an item '- ...' nor an item's "
                        "line indented by two spaces")
  endif()
endwhile()
_pelmak_close_entry()
if(PELMAK_RELEASE_VERSION STREQUAL "")
  message(FATAL_ERROR "CHANGELOG.md: no entry '## VERSION (YYYY-MM-DD)'")
endif()
set(PELMAK_DEBIAN_CHANGELOG "${_debian}")
string(REGEX REPLACE "\n$" "" PELMAK_METAINFO_RELEASES "${_metainfo}")
