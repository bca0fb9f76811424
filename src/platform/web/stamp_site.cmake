# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers
#
# Writes the page (index.html) and the service worker (sw.js) into the site
# folder (SITE) from their templates (TEMPLATES), the worker keeping the
# files named as they are (UNDIGESTED) and the ones that change
# from one build to the next (DIGESTED, paths inside SITE, separated by "|")
# named by the digest of their content: "pelmak.css?v=01234567". The
# page names its style sheet and its first module so, and every other such
# file in its import map (the modules import each other, and main.js finds
# the program, through it); the worker keeps exactly those names. A file is
# written only when it differs, so a build with nothing changed changes
# nothing.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" _digested "${DIGESTED}")
string(REPLACE "|" ";" _undigested "${UNDIGESTED}")
set(_map "")
set(_files "'index.html'")
foreach(f IN LISTS _undigested)
  string(APPEND _files ", '${f}'")
endforeach()
foreach(f IN LISTS _digested)
  file(SHA256 ${SITE}/${f} _sum)
  string(SUBSTRING "${_sum}" 0 8 _sum)
  set(_name_${f} "${f}?v=${_sum}")
  if(NOT _map STREQUAL "")
    string(APPEND _map ",\n")
  endif()
  string(APPEND _map "  \"./${f}\": \"./${f}?v=${_sum}\"")
  string(APPEND _files ", '${f}?v=${_sum}'")
endforeach()

file(READ ${TEMPLATES}/index.html _page)
string(REPLACE "{{importmap}}" "{\"imports\": {\n${_map}\n}}" _page "${_page}")
foreach(f pelmak.css page/main.js)
  string(REPLACE "{{${f}}}" "${_name_${f}}" _page "${_page}")
endforeach()
file(READ ${TEMPLATES}/sw.js _worker)
string(REPLACE "{{files}}" "${_files}" _worker "${_worker}")

foreach(f index.html sw.js)
  if(f STREQUAL "index.html")
    set(_text "${_page}")
  else()
    set(_text "${_worker}")
  endif()
  set(_old "")
  if(EXISTS ${SITE}/${f})
    file(READ ${SITE}/${f} _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE ${SITE}/${f} "${_text}")
  endif()
endforeach()
