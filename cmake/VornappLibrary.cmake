# vornapp_library(NAME DIRECTORY [DEPENDS ...]): a static library of the .cpp files in
# DIRECTORY (found again whenever one is added). A room with headers only is an interface
# library, so the build holds together while a room is still being filled.
function(vornapp_library name directory)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS;EXCLUDE")
  file(GLOB sources CONFIGURE_DEPENDS ${directory}/*.cpp)
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${directory}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${arg_DEPENDS})
  endif()
endfunction()
