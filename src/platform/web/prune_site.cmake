# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers
#
# Removes from the site folder (SITE) every file that is not one of the
# site's (KEEP, paths inside SITE, separated by "|"): a file the page no
# longer has would otherwise stay in the site, and be served.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" _keep "${KEEP}")
file(GLOB_RECURSE _present RELATIVE ${SITE} ${SITE}/*)
foreach(f IN LISTS _present)
  if(NOT f IN_LIST _keep)
    message(STATUS "The site no longer has ${f}: removed")
    file(REMOVE ${SITE}/${f})
  endif()
endforeach()
