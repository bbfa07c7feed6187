# CLI11 and nlohmann-json, header-only, from the host's /usr/include. A cross
# build must not put /usr/include itself on its path (its C library headers
# are the host's), so each library's folder is linked into the build tree and
# only that folder is added.
set(header_library_dir "${CMAKE_BINARY_DIR}/header_libraries")
file(MAKE_DIRECTORY "${header_library_dir}")
foreach(lib IN ITEMS CLI:CLI/CLI.hpp:libcli11-dev nlohmann:nlohmann/json.hpp:nlohmann-json3-dev)
  string(REPLACE ":" ";" parts "${lib}")
  list(GET parts 0 folder)
  list(GET parts 1 header)
  list(GET parts 2 package)
  find_path(${folder}_HEADER_ROOT ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT ${folder}_HEADER_ROOT)
    message(FATAL_ERROR "${header} not found: install ${package}")
  endif()
  if(NOT EXISTS "${header_library_dir}/${folder}")
    file(CREATE_LINK "${${folder}_HEADER_ROOT}/${folder}" "${header_library_dir}/${folder}" SYMBOLIC)
  endif()
endforeach()
add_library(header_libraries INTERFACE)
target_include_directories(header_libraries SYSTEM INTERFACE "${header_library_dir}")
