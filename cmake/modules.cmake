# One folder, one target. A folder's target builds the folder's *.cpp (found by glob, so a new
# file needs no CMake edit) and publishes the folder's *.h, under the folder's own path, in an
# include root of the target's own. A target therefore sees the headers of what it links and
# nothing else: including a header of a folder the target does not link fails to compile.

# Publishes the *.h of `folder` (relative to the project root) in the include root of `target`.
function(telvane_publish_headers target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    if(NOT EXISTS ${root}/${folder}/${name})
      file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC COPY_ON_ERROR)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# telvane_module(<target> [QT] [EXCLUDE <file>...] [PUBLIC <lib>...] [PRIVATE <lib>...])
# The target of the current folder: a static library of its sources, or an interface library
# while the folder holds only headers. QT runs moc on it.
function(telvane_module target)
  cmake_parse_arguments(M "QT" "" "EXCLUDE;PUBLIC;PRIVATE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${M_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    telvane_publish_headers(${target} PUBLIC ${folder})
    target_link_libraries(${target} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE} telvane_warnings)
    if(M_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    telvane_publish_headers(${target} INTERFACE ${folder})
    target_link_libraries(${target} INTERFACE ${M_PUBLIC})
  endif()
endfunction()
