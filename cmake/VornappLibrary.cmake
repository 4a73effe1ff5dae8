# vornapp_library(NAME DIRECTORY [DEPENDS ...] [EXCLUDE ...]): a static library of the .cpp
# files in DIRECTORY (found again whenever one is added). A room with headers only is an
# interface library, so the build holds together while a room is still being filled.
#
# Each room sees only its own headers and those of the rooms it depends on, so that an include
# that runs up the layers fails to compile instead of slipping past. The room's headers are
# linked one by one into an include tree of its own under the build folder, and that tree,
# not the source root, is what the room and the rooms above it search.
function(vornapp_library name directory)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS;EXCLUDE")
  file(GLOB sources CONFIGURE_DEPENDS ${directory}/*.cpp)
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${directory}/${excluded})
  endforeach()

  set(tree ${PROJECT_BINARY_DIR}/include_trees/${name})
  file(RELATIVE_PATH room ${PROJECT_SOURCE_DIR} ${directory})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/${room})
  file(GLOB headers CONFIGURE_DEPENDS ${directory}/*.h)
  foreach(header ${headers})
    get_filename_component(header_name ${header} NAME)
    file(CREATE_LINK ${header} ${tree}/${room}/${header_name} SYMBOLIC)
  endforeach()

  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${tree})
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${tree})
    target_link_libraries(${name} INTERFACE ${arg_DEPENDS})
  endif()
endfunction()
