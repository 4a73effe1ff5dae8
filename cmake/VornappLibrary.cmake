# vornapp_library(NAME DIRECTORY [DEPENDS ...] [EXCLUDE ...] [INTERFACE_HEADERS ...]): a static
# library of the .cpp files in DIRECTORY (found again whenever one is added).
#
# Each room sees only its own headers and those of the rooms it depends on, so that an include
# that runs up the layers fails to compile instead of slipping past. The room's headers are
# linked one by one into an include tree of its own under the build folder, and that tree,
# not the source root, is what the room and the rooms above it search. A room that names its
# INTERFACE_HEADERS shows the rooms above only those; its other headers are its own.
function(vornapp_library name directory)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS;EXCLUDE;INTERFACE_HEADERS")
  file(GLOB sources CONFIGURE_DEPENDS ${directory}/*.cpp)
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${directory}/${excluded})
  endforeach()

  set(tree ${PROJECT_BINARY_DIR}/include_trees/${name})
  set(own_tree ${PROJECT_BINARY_DIR}/include_trees/${name}_own)
  file(RELATIVE_PATH room ${PROJECT_SOURCE_DIR} ${directory})
  file(REMOVE_RECURSE ${tree} ${own_tree})
  file(MAKE_DIRECTORY ${tree}/${room})
  file(GLOB headers CONFIGURE_DEPENDS ${directory}/*.h)
  foreach(header ${headers})
    get_filename_component(header_name ${header} NAME)
    if(arg_INTERFACE_HEADERS AND NOT header_name IN_LIST arg_INTERFACE_HEADERS)
      file(MAKE_DIRECTORY ${own_tree}/${room})
      file(CREATE_LINK ${header} ${own_tree}/${room}/${header_name} SYMBOLIC)
    else()
      file(CREATE_LINK ${header} ${tree}/${room}/${header_name} SYMBOLIC)
    endif()
  endforeach()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${tree})
  if(arg_INTERFACE_HEADERS)
    target_include_directories(${name} PRIVATE ${own_tree})
  endif()
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
endfunction()
