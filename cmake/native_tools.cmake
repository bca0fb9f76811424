# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers
#
# The build-time tools: programs the build runs on the build machine (the
# text font's generator, the credits tool, the icon tool), made the same way
# in a native build and in a cross build (the browser's, with emscripten),
# inside the warnings (-Wall -Wextra, -Werror with PELMAK_WERROR).
#
#   pelmak_native_tool(<name> SOURCES <source>... [LIBRARIES <library>...]
#                      [PACKAGES <package>...] [CONFIGURE])
#
# makes the tool <name>: an executable target to name in the COMMAND and the
# DEPENDS of a custom command, which then runs after the tool is built and
# again when it changes. It sees all of src/; LIBRARIES (targets of this
# project too) are linked, after find_package(<package> REQUIRED) for each
# of PACKAGES. A CONFIGURE tool is there while configuring already, for
# execute_process (its path is the target's IMPORTED_LOCATION): it is
# compiled then, again when one of its sources is newer or its command line
# changed, and a change to a source configures again; it links nothing.
#
# In a native build a tool is a target of the build, or for CONFIGURE,
# compiled at configure time with the build's C++ compiler. A cross build's
# programs do not run on the build machine: its tools are those of a native
# build beside it (native-tools/ in its build folder, from the same sources),
# which its configure configures (making the CONFIGURE tools) and its build
# brings up to date before a tool is used (the targets <name>_native_build).
# Every tool lands in tools/bin/ of its build folder.

set(PELMAK_TOOLS_DIR ${PROJECT_BINARY_DIR}/tools/bin)
set(PELMAK_NATIVE_BUILD ${PROJECT_BINARY_DIR}/native-tools)

function(pelmak_native_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CONFIGURE" "" "SOURCES;LIBRARIES;PACKAGES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "pelmak_native_tool(${name}): SOURCES, and only LIBRARIES, PACKAGES "
                        "and CONFIGURE besides (got '${arg_UNPARSED_ARGUMENTS}')")
  endif()
  if(arg_CONFIGURE AND (arg_LIBRARIES OR arg_PACKAGES))
    message(FATAL_ERROR "pelmak_native_tool(${name}): a CONFIGURE tool links nothing")
  endif()
  if(CMAKE_CROSSCOMPILING OR EMSCRIPTEN)
    _pelmak_tool_from_native_build(${name} "${arg_CONFIGURE}" "${arg_SOURCES}")
  elseif(arg_CONFIGURE)
    _pelmak_tool_at_configure(${name} "${arg_SOURCES}")
  else()
    foreach(package IN LISTS arg_PACKAGES)
      find_package(${package} REQUIRED)
    endforeach()
    add_executable(${name} ${arg_SOURCES})
    pelmak_layer(${name} all)
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} pelmak_warnings)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PELMAK_TOOLS_DIR})
  endif()
endfunction()

# Compiles a CONFIGURE tool of a native build when it is missing, older than
# a source or made by another command line, written beside and renamed over.
function(_pelmak_tool_at_configure name sources)
  set(tool ${PELMAK_TOOLS_DIR}/${name})
  set(command ${CMAKE_CXX_COMPILER} -std=c++20 -O1 -Wall -Wextra)
  if(PELMAK_WERROR)
    list(APPEND command -Werror)
  endif()
  list(APPEND command -I${PROJECT_SOURCE_DIR}/src ${sources} -o ${tool}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})

  set(build FALSE)
  if(EXISTS ${tool}.command)
    file(READ ${tool}.command made_by)
  else()
    set(made_by "")
  endif()
  if(NOT EXISTS ${tool} OR NOT made_by STREQUAL "${command}")
    set(build TRUE)
  endif()
  foreach(source IN LISTS sources)
    if(${source} IS_NEWER_THAN ${tool})
      set(build TRUE)
    endif()
  endforeach()
  if(build)
    file(MAKE_DIRECTORY ${PELMAK_TOOLS_DIR})
    execute_process(COMMAND ${command} RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      file(REMOVE ${tool}.new)
      message(FATAL_ERROR "could not build the tool ${name} with ${CMAKE_CXX_COMPILER}:\n${errors}")
    endif()
    file(RENAME ${tool}.new ${tool})
    file(WRITE ${tool}.command "${command}")
  endif()
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${tool})
endfunction()

# A cross build's tool: the native build beside it configured (once in a
# configure), and the tool imported from it.
function(_pelmak_tool_from_native_build name configure_time sources)
  get_property(configured GLOBAL PROPERTY PELMAK_NATIVE_BUILD_CONFIGURED)
  if(NOT configured)
    _pelmak_configure_native_build(FALSE)
    set_property(GLOBAL PROPERTY PELMAK_NATIVE_BUILD_CONFIGURED TRUE)
  endif()
  set(tool ${PELMAK_NATIVE_BUILD}/tools/bin/${name})
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${tool})

  if(configure_time)
    # The native build's configure makes it; configured again when a source
    # changed since.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    foreach(source IN LISTS sources)
      if(${source} IS_NEWER_THAN ${tool})
        _pelmak_configure_native_build(TRUE)
        break()
      endif()
    endforeach()
    if(NOT EXISTS ${tool})
      message(FATAL_ERROR "the native build in ${PELMAK_NATIVE_BUILD} did not make ${name}")
    endif()
    return()
  endif()

  # Built in the native build whenever this build runs (which does nothing
  # when the tool is up to date); one tool after the other, never two builds
  # in that folder at once. Under make it shares this build's jobs.
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build_it $(MAKE) ${name})
  else()
    set(build_it ${CMAKE_COMMAND} --build ${PELMAK_NATIVE_BUILD} --target ${name})
  endif()
  add_custom_target(${name}_native_build
    COMMAND ${build_it}
    WORKING_DIRECTORY ${PELMAK_NATIVE_BUILD}
    BYPRODUCTS ${tool}
    COMMENT "Bringing the native tool ${name} up to date"
    VERBATIM)
  get_property(before GLOBAL PROPERTY PELMAK_NATIVE_BUILD_LAST)
  if(before)
    add_dependencies(${name}_native_build ${before})
  endif()
  set_property(GLOBAL PROPERTY PELMAK_NATIVE_BUILD_LAST ${name}_native_build)
  add_dependencies(${name} ${name}_native_build)
endfunction()

# Configures the native build beside a cross build with this build's
# settings that concern the tools, when it has not been configured with them
# yet (or always, when again is TRUE). Its own build configures it again when
# its CMakeLists.txt change.
function(_pelmak_configure_native_build again)
  set(options
    -DCMAKE_BUILD_TYPE=Release
    -DPELMAK_WINDOW=OFF -DPELMAK_TESTS=OFF -DPELMAK_BENCH=OFF -DPELMAK_HALL=OFF
    -DPELMAK_WERROR=${PELMAK_WERROR}
    -DPELMAK_CONSOLE_FONT=${PELMAK_CONSOLE_FONT}
    -DPELMAK_UNIFONT_HEX=${PELMAK_UNIFONT_HEX}
    -DPELMAK_FONT_SOURCE=${PELMAK_FONT_SOURCE})
  set(stamp ${PELMAK_NATIVE_BUILD}/pelmak-options.txt)
  if(EXISTS ${stamp})
    file(READ ${stamp} configured_with)
  else()
    set(configured_with "")
  endif()
  if(NOT again AND EXISTS ${PELMAK_NATIVE_BUILD}/CMakeCache.txt
     AND configured_with STREQUAL "${options}")
    return()
  endif()
  message(STATUS "Configuring the native tools' build in ${PELMAK_NATIVE_BUILD}")
  file(MAKE_DIRECTORY ${PELMAK_NATIVE_BUILD})
  file(REMOVE ${stamp})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${PELMAK_NATIVE_BUILD}
            -G ${CMAKE_GENERATOR} ${options}
    OUTPUT_FILE ${PELMAK_NATIVE_BUILD}/configure.log
    ERROR_FILE ${PELMAK_NATIVE_BUILD}/configure.log
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ ${PELMAK_NATIVE_BUILD}/configure.log log)
    message(FATAL_ERROR "could not configure the native tools' build in "
                        "${PELMAK_NATIVE_BUILD}:\n${log}")
  endif()
  file(WRITE ${stamp} "${options}")
endfunction()
