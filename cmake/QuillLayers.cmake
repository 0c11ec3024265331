# Include directories that follow the layers. Each product library gets a directory of
# its own in the build tree holding only links named after what it offers ("channel",
# "constants"...), and exports that directory alone, so "channel/hchan.h" resolves only in
# targets that link the channel library (directly or through a PUBLIC link). Sources keep
# their include spellings.
#
# quill_expose(<target> <scope> <name> <directory>): "<name>/..." includes resolve to
# <directory> for <target> and, with PUBLIC or INTERFACE, for whoever links it.
function(quill_expose target scope name directory)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${directory} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The rooms of a source tree (service/src, common/src): one folder and one static library
# each, so that a room's headers are seen only by what links it.
#
# quill_room(<umbrella> <room> [PUBLIC <targets...>] [PRIVATE <targets...>]): the static
# library <umbrella>_<room> from the current directory's src/<room>/*.cpp (a main.cpp
# aside: it makes an executable), exporting that folder alone and linking the given
# targets, PUBLIC where the room's headers include them; the umbrella links it.
function(quill_room umbrella room)
  cmake_parse_arguments(R "" "" "PUBLIC;PRIVATE" ${ARGN})
  set(target ${umbrella}_${room})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${room}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/${room})
  target_link_libraries(${target} PUBLIC ${R_PUBLIC} PRIVATE ${R_PRIVATE})
  target_link_libraries(${umbrella} INTERFACE ${target})
endfunction()

# quill_check_rooms(<rooms...>): stops the configuration when a file of the current
# directory's src/ lies in none of the rooms; it would silently stay out of every binary.
function(quill_check_rooms)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
  foreach(room ${ARGN})
    list(FILTER files EXCLUDE REGEX "/src/${room}/[^/]*$")
  endforeach()
  if(files)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/src: these files lie in no room: ${files}")
  endif()
endfunction()
