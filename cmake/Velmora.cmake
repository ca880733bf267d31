# SPDX-License-Identifier: MIT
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
endfunction()

# velmora_test(NAME <binary> SOURCES <files...> DEPS <targets...> [LABELS <labels...>])
function(velmora_test)
  cmake_parse_arguments(V "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  # A listed file that is not there would drop its tests without a word: stop instead.
  foreach(_s IN LISTS V_SOURCES)
    if(IS_ABSOLUTE ${_s})
      set(_p ${_s})
    else()
      set(_p ${CMAKE_CURRENT_SOURCE_DIR}/${_s})
    endif()
    if(NOT EXISTS ${_p})
      message(FATAL_ERROR "velmora_test(${V_NAME}): missing source ${_s}")
    endif()
  endforeach()
  add_executable(${V_NAME} ${V_SOURCES})
  target_include_directories(${V_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${V_NAME} PRIVATE ${V_DEPS} velmora_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${V_NAME} PRIVATE
    VELMORA_EXE="$<TARGET_FILE:Velmora.exe>"
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(TARGET velmora_frontend_wx)
    target_compile_definitions(${V_NAME} PRIVATE VELMORA_WX_MODULE="$<TARGET_FILE:velmora_frontend_wx>"
      VELMORA_WX_WEB_MODULE="$<TARGET_FILE:velmora_frontend_wx_web>")
  endif()
  if(NOT V_LABELS)
    set(V_LABELS unit)
  endif()
  gtest_discover_tests(${V_NAME} DISCOVERY_TIMEOUT 60 TEST_LIST ${V_NAME}_TESTS)
  # The discovery script writes a list-valued property out as separate words, which kept
  # only the first label; and it bakes properties in at link time. So the labels are put
  # on the discovered tests by a file of their own, read by ctest after the test list.
  set(_labels ${CMAKE_CURRENT_BINARY_DIR}/${V_NAME}_labels.cmake)
  file(WRITE ${_labels} "if(DEFINED ${V_NAME}_TESTS)\n"
                        "  set_tests_properties(\${${V_NAME}_TESTS} PROPERTIES LABELS \"${V_LABELS}\")\n"
                        "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels})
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

# velmora_memcheck(<name> <binary> <gtest filter>)
# Runs the binary's tests that match the filter once more under valgrind, where a leak or
# a read outside a block fails them. The sanitizers see only code they compiled; valgrind
# also sees what the system's libraries (TinyXML) do with our buffers.
find_program(VELMORA_VALGRIND valgrind)
function(velmora_memcheck name binary filter)
  if(VELMORA_TSAN OR VELMORA_ASAN OR VELMORA_FUZZ OR NOT TARGET ${binary})
    return()
  endif()
  if(NOT VELMORA_VALGRIND)
    message(WARNING "valgrind not found: memcheck.${name} is not run (scripts/install-deps.sh installs it)")
    return()
  endif()
  add_test(NAME memcheck.${name}
    COMMAND ${VELMORA_VALGRIND} --quiet --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite
            $<TARGET_FILE:${binary}> --gtest_filter=${filter})
  set_tests_properties(memcheck.${name} PROPERTIES LABELS "unit;memcheck")
endfunction()
