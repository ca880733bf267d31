include(GoogleTest)

# velmora_library(NAME <target> DIR <folder under src> DEPS <targets...> PRIVATE_DEPS <targets...>)
# Globs the folder's sources, so adding a file needs no CMake change.
function(velmora_library)
  cmake_parse_arguments(V "" "NAME;DIR" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${V_DIR}/*.cpp)
  foreach(_ex IN LISTS V_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "${_ex}")
  endforeach()
  if(NOT _src)
    # A folder still without code: an empty translation unit keeps the target valid.
    set(_src ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${V_NAME} STATIC ${_src})
  target_include_directories(${V_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${V_NAME} PUBLIC ${V_DEPS} PRIVATE ${V_PRIVATE_DEPS})
  set_target_properties(${V_NAME} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
endfunction()

# velmora_test(NAME <binary> SOURCES <files...> DEPS <targets...> [LABELS <labels...>])
function(velmora_test)
  cmake_parse_arguments(V "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${V_NAME} ${V_SOURCES})
  target_include_directories(${V_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${V_NAME} PRIVATE ${V_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${V_NAME} PRIVATE
    VELMORA_EXE="$<TARGET_FILE:Velmora.exe>"
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT V_LABELS)
    set(V_LABELS unit)
  endif()
  gtest_discover_tests(${V_NAME} PROPERTIES LABELS "${V_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(velmora_add_subfolders)
  file(GLOB _lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _lists)
  foreach(_l IN LISTS _lists)
    get_filename_component(_d ${_l} DIRECTORY)
    add_subdirectory(${_d})
  endforeach()
endfunction()
