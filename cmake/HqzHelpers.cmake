# Build helpers shared by every folder.

# hqz_add_subfolders(<dir>): add_subdirectory for every direct sub-folder of <dir> that has a
# CMakeLists.txt, in sorted order.
function(hqz_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# hqz_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds])
# One GoogleTest executable registered with ctest as one test. Label "tsan" marks the tests that the
# ThreadSanitizer build runs.
function(hqz_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "HQZ_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    if("tsan" IN_LIST ARG_LABELS)
      # The ThreadSanitizer run builds only these (target "tsan_tests").
      if(NOT TARGET tsan_tests)
        add_custom_target(tsan_tests)
      endif()
      add_dependencies(tsan_tests ${name})
    endif()
  endif()
endfunction()

# hqz_bench(<name> SOURCES ... [LIBS ...]): one Google Benchmark executable (not run by ctest).
function(hqz_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# hqz_folder_library(<name> [LIBS ...] [EXCLUDE <regex>]): the static library of one source folder, built
# from every .cpp in it except those whose path matches EXCLUDE (an interface library while the folder
# holds only headers). Include paths are from the repo root.
function(hqz_folder_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# hqz_xvfb_tests(<test> ...): the tests run under the one Xvfb of a ctest run, started on a free display
# by the fixture "hqz_xvfb" (a missing X server fails them), one test at a time. They find the display
# (":N") in the file named by HQZ_XVFB_DISPLAY_FILE (also the CMake variable of that name).
set(HQZ_XVFB_DISPLAY_FILE ${CMAKE_BINARY_DIR}/xvfb-display)
set(HQZ_XVFB_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/xvfb.sh)
function(hqz_xvfb_tests)
  get_property(made GLOBAL PROPERTY HQZ_XVFB_FIXTURE)
  if(NOT made)
    set_property(GLOBAL PROPERTY HQZ_XVFB_FIXTURE ON)
    add_test(NAME hqz_xvfb_start COMMAND ${HQZ_XVFB_SCRIPT} start ${HQZ_XVFB_DISPLAY_FILE})
    add_test(NAME hqz_xvfb_stop COMMAND ${HQZ_XVFB_SCRIPT} stop ${HQZ_XVFB_DISPLAY_FILE})
    set_tests_properties(hqz_xvfb_start PROPERTIES FIXTURES_SETUP hqz_xvfb)
    set_tests_properties(hqz_xvfb_stop PROPERTIES FIXTURES_CLEANUP hqz_xvfb)
  endif()
  foreach(test IN LISTS ARGN)
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED hqz_xvfb RESOURCE_LOCK hqz_xvfb_display)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "HQZ_XVFB_DISPLAY_FILE=${HQZ_XVFB_DISPLAY_FILE}")
  endforeach()
endfunction()

# A program that loads and unloads the plug-in bundle keeps the bundle's graphics libraries loaded, as
# every host process that shows editors does. Unloaded with the bundle, the process-wide caches of pixman,
# cairo, fontconfig and FreeType (allocated once, never freed by design) would be reported by
# LeakSanitizer as leaks of an unknown module, hiding real leaks of ours behind noise.
function(hqz_keep_bundle_libraries target)
  pkg_check_modules(HQZ_BUNDLE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET pixman-1 cairo fontconfig freetype2)
  target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
  target_link_libraries(${target} PRIVATE PkgConfig::HQZ_BUNDLE_SYSTEM_LIBS)
endfunction()
