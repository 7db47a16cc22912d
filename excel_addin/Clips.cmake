# The assistant's hints and clips, both from src/hints.txt: the table compiled into the add-in
# (HintTable.inc) and one clip per hint, cvspeech/<n>.wav beside the library. A clip is spoken
# by espeak-ng where it is found, else it is a tone; it is made again only when its own text,
# the synthesiser or the clip maker changes.
option(QUILLON_SPOKEN_CLIPS "Speak the assistant's clips with espeak-ng where it is found" ON)
if(QUILLON_SPOKEN_CLIPS)
  find_program(QUILLON_ESPEAK_NG espeak-ng)
endif()
if(QUILLON_SPOKEN_CLIPS AND QUILLON_ESPEAK_NG)
  set(QUILLON_CLIPS_SPOKEN ON)
else()
  set(QUILLON_CLIPS_SPOKEN OFF)
  message(STATUS "The assistant's clips are tones (no espeak-ng)")
endif()

set(hints_file ${CMAKE_CURRENT_SOURCE_DIR}/src/hints.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${hints_file})
set(clip_texts ${CMAKE_CURRENT_BINARY_DIR}/clips)
set(QUILLON_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)

# A file written only when its content changes, so that nothing made from it is made again.
function(quillon_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

file(STRINGS ${hints_file} hint_lines ENCODING UTF-8 REGEX "^[^#]")
set(table "")
set(clip_numbers "")
foreach(line IN LISTS hint_lines)
  if(NOT line MATCHES "^([0-9]+) (.+)$")
    message(FATAL_ERROR "${hints_file}: not a clip number and its hint (or a semicolon in one): ${line}")
  endif()
  set(n ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_2}")
  string(REPLACE "\\n" " " spoken "${text}")
  if(n IN_LIST clip_numbers OR spoken MATCHES "\\\\")
    message(FATAL_ERROR "${hints_file}: clip ${n} twice, or a backslash other than \\n in its text")
  endif()
  list(APPEND clip_numbers ${n})
  string(REPLACE "\"" "\\\"" quoted "${text}")
  string(APPEND table "    {${n}, \"${quoted}\"},\n")
  quillon_write_if_changed(${clip_texts}/${n}.txt "${spoken}\n")
endforeach()
foreach(n RANGE 1 68)
  if(NOT n IN_LIST clip_numbers)
    message(FATAL_ERROR "${hints_file}: no hint for clip ${n}")
  endif()
endforeach()
quillon_write_if_changed(${QUILLON_GENERATED}/HintTable.inc "${table}")

# Run by the build once a clip: the sanitizers' start-up would cost more than its work.
add_executable(quillon_make_clips tools/make_clips.cpp src/WaveFile.cpp)
target_include_directories(quillon_make_clips PRIVATE src)
foreach(options COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(kept quillon_make_clips ${options})
  if(kept)
    list(FILTER kept EXCLUDE REGEX "sanitize")
    set_property(TARGET quillon_make_clips PROPERTY ${options} ${kept})
  endif()
endforeach()
suite_target_defaults(quillon_make_clips)

get_target_property(speech_dir Quillon LIBRARY_OUTPUT_DIRECTORY)
if(NOT speech_dir)
  set(speech_dir ${CMAKE_CURRENT_BINARY_DIR})
endif()
set(speech_dir ${speech_dir}/cvspeech)
set(clips "")
foreach(n IN LISTS clip_numbers)
  set(wav ${speech_dir}/${n}.wav)
  if(QUILLON_CLIPS_SPOKEN)
    add_custom_command(OUTPUT ${wav}
      COMMAND ${QUILLON_ESPEAK_NG} -v en -s 150 -w ${clip_texts}/${n}.spoken.wav -f ${clip_texts}/${n}.txt
      COMMAND quillon_make_clips canonical ${clip_texts}/${n}.spoken.wav ${wav}
      DEPENDS ${clip_texts}/${n}.txt ${QUILLON_ESPEAK_NG} quillon_make_clips
      BYPRODUCTS ${clip_texts}/${n}.spoken.wav
      VERBATIM)
  else()
    add_custom_command(OUTPUT ${wav}
      COMMAND quillon_make_clips tone ${n} ${wav}
      DEPENDS quillon_make_clips
      VERBATIM)
  endif()
  list(APPEND clips ${wav})
endforeach()
add_custom_target(quillon_clips ALL DEPENDS ${clips})
suite_install_built_folder(${speech_dir} ${CMAKE_INSTALL_LIBDIR} quillon_clips)
