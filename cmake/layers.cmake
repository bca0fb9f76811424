# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright the Pelmak developers

# The layers of src/ and what each may include, kept by the build.
#
# Every include is written from src/ ("platform/machine.hpp"). A target of a
# lower layer does not see src/ itself: it sees a view, a folder of the build
# tree holding links to just the headers its layer may include, so an include
# that crosses the layers fails to compile. The application, the hall, the
# tests, the benchmarks and the tools see all of src/.
#
#   game      the game's own header and the platform's services
#   platform  the emulated PC's core headers
#   window    the core and the window host's headers
#   web       the core and the browser host's headers
#   files     the file formats and the platform's plain data (key scripts,
#             the display view), never the game or what ends the program
#
# tests/layers checks that each view refuses what its layer must not include.

set(PELMAK_VIEWS ${PROJECT_BINARY_DIR}/include-views)

# The platform's services, which the game calls by their names, and what
# they include.
set(PELMAK_SERVICE_HEADERS
  platform/clock.hpp
  platform/colors.hpp
  platform/console.hpp
  platform/graphics.hpp
  platform/flood_fill.hpp
  platform/keyboard.hpp
  platform/random.hpp
  platform/speaker.hpp)

set(PELMAK_PLATFORM_HEADERS
  ${PELMAK_SERVICE_HEADERS}
  platform/cp865.hpp
  platform/display.hpp
  platform/flood_fill_words.hpp
  platform/font.hpp
  platform/headless_host.hpp
  platform/host.hpp
  platform/interrupt.hpp
  platform/key_script.hpp
  platform/machine.hpp
  platform/pc_keys.hpp
  platform/shown_picture.hpp
  platform/speaker_synth.hpp
  platform/stats.hpp
  platform/utf8.hpp
  platform/warning_sink.hpp)

set(PELMAK_WINDOW_HEADERS
  platform/window/gamepad.hpp
  platform/window/keymap.hpp
  platform/window/overlay.hpp
  platform/window/pulse_output.hpp
  platform/window/pipewire_output.hpp
  platform/window/shrink.hpp
  platform/window/sound.hpp
  platform/window/speaker_audio.hpp
  platform/window/stream_clock.hpp
  platform/window/window_host.hpp
  platform/window/window_input.hpp
  platform/window/window_video.hpp
  platform/window/x11_display.hpp)

set(PELMAK_WEB_HEADERS platform/web/web_host.hpp)

# The file formats, and the plain data of the platform they read and write.
set(PELMAK_FILES_HEADERS
  files/csv.hpp
  files/decimal.hpp
  files/key_file.hpp
  files/output_file.hpp
  files/png.hpp
  files/quoted.hpp
  files/text_dump.hpp
  files/wav.hpp
  platform/console.hpp
  platform/cp865.hpp
  platform/display.hpp
  platform/flood_fill.hpp
  platform/graphics.hpp
  platform/key_script.hpp
  platform/keyboard.hpp)

set(PELMAK_GAME_HEADERS game/game.hpp ${PELMAK_SERVICE_HEADERS})

# Makes the view NAME: links to the given headers of src/.
function(pelmak_make_view name)
  set(_dir ${PELMAK_VIEWS}/${name})
  foreach(h IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${h})
      message(FATAL_ERROR "The ${name} layer's view names src/${h}, which does not exist")
    endif()
    get_filename_component(_sub ${h} DIRECTORY)
    file(MAKE_DIRECTORY ${_dir}/${_sub})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${h} ${_dir}/${h} SYMBOLIC)
  endforeach()
endfunction()

pelmak_make_view(game ${PELMAK_GAME_HEADERS})
pelmak_make_view(platform ${PELMAK_PLATFORM_HEADERS})
pelmak_make_view(window ${PELMAK_PLATFORM_HEADERS} ${PELMAK_WINDOW_HEADERS})
pelmak_make_view(web ${PELMAK_PLATFORM_HEADERS} ${PELMAK_WEB_HEADERS})
pelmak_make_view(files ${PELMAK_FILES_HEADERS})

# Gives target the includes of its layer: one of the views above, or "all"
# (src/).
function(pelmak_layer target layer)
  if(layer STREQUAL "all")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  elseif(IS_DIRECTORY ${PELMAK_VIEWS}/${layer})
    target_include_directories(${target} PRIVATE ${PELMAK_VIEWS}/${layer})
  else()
    message(FATAL_ERROR "pelmak_layer: no layer '${layer}'")
  endif()
endfunction()
