# Shared build settings and helper functions for every target of the project.

add_compile_options(-Wall -Wextra)
if(KOVA_WERROR)
  add_compile_options(-Werror)
endif()

if(KOVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(KOVA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(KOVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KOVA_FUZZ needs clang (libFuzzer)")
  endif()
  # Every library carries the coverage instrumentation; only the fuzz targets link the fuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# $<LINK_LIBRARY:kova_as_needed,LIB>: LIB is linked only into programs that call it, whatever the
# linker's default (gcc's here links as needed, clang's links every library it is given).
set(CMAKE_LINK_LIBRARY_USING_kova_as_needed "LINKER:--push-state,--as-needed" "<LINK_ITEM>"
    "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_kova_as_needed_SUPPORTED TRUE)

# kova_library(NAME [EXCLUDE dir...]): a static library of every .cpp below the current folder
# but the excluded subfolders. New modules join by adding a file pair; there is no list to edit.
function(kova_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  add_library(${name} STATIC ${sources})
endfunction()

# kova_sjis_texts(TARGET FILE): turns a UTF-8 text table (NAME text, one a line) into a header
# of code page 932 byte strings beside it in the generated tree: engine/platform/texts.u8 is
# included as "engine/platform/texts_sjis.h".
function(kova_sjis_texts target file)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  get_filename_component(rel_dir ${rel} DIRECTORY)
  get_filename_component(stem ${file} NAME_WE)
  set(out_root ${CMAKE_BINARY_DIR}/generated)
  set(out ${out_root}/${rel_dir}/${stem}_sjis.h)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_root}/${rel_dir}
    COMMAND kova-sjisgen ${source} ${out}
    DEPENDS kova-sjisgen ${source}
    COMMENT "Shift-JIS texts ${rel}")
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PUBLIC ${out_root})
endfunction()

# Every test and fuzz run sees HOME as an empty folder of the build (XDG_DATA_HOME unset), so
# that a write into the player's ~/.local/share/kova-mini would land there instead; the fixture
# "home" empties it before the tests and checks after them that it is still empty.
set(KOVA_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
function(kova_test_home name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "HOME=${KOVA_TEST_HOME}")
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "XDG_DATA_HOME=unset:")
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED home)
endfunction()

# kova_test(NAME SOURCES... [LIBS ...] [LABELS ...] [TIMEOUT s] [KERNELS set...]): one GoogleTest
# program, run by CTest headless with its own prefix under the build folder; once more for each
# raster kernel set of KERNELS (NAME_kernels_SET, with KOVA_RASTER_KERNELS=SET), so that the sets
# besides the processor's best draw the same pictures.
function(kova_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;KERNELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A timeout guards against a hang, not a speed: the sanitizers slow a run two to four times.
  if(KOVA_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 2")
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kova_test_support GTest::gtest GTest::gtest_main)
  set(runs ${name})
  foreach(set IN LISTS ARG_KERNELS)
    list(APPEND runs ${name}_kernels_${set})
  endforeach()
  foreach(run IN LISTS runs)
    set(environment "KOVA_PREFIX=${CMAKE_BINARY_DIR}/test-prefix/${run};KOVA_HEADLESS=1;KOVA_RASTER_THREADS=1;KOVA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
    if(run MATCHES "_kernels_([a-z0-9]+)$")
      list(APPEND environment "KOVA_RASTER_KERNELS=${CMAKE_MATCH_1}")
    endif()
    add_test(NAME ${run} COMMAND ${name})
    set(prefix ${CMAKE_BINARY_DIR}/test-prefix/${run})
    set_tests_properties(${run} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS "${ARG_LABELS}"
      ENVIRONMENT "${environment}"
      FIXTURES_REQUIRED prefix_${run})
    kova_test_home(${run})
    add_test(NAME ${run}_prefix COMMAND ${CMAKE_COMMAND} -E rm -rf ${prefix})
    set_tests_properties(${run}_prefix PROPERTIES FIXTURES_SETUP prefix_${run} LABELS "${ARG_LABELS}")
  endforeach()
endfunction()

# kova_fuzz(NAME SOURCES... [LIBS ...]): a libFuzzer target, and a CTest run over its seed corpus
# tests/fuzz/corpus/NAME (each seed once, no campaign).
function(kova_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KOVA_FUZZ)
    return()
  endif()
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  add_test(NAME ${target} COMMAND ${target} -runs=0 -max_total_time=10 ${corpus})
  set_tests_properties(${target} PROPERTIES
    TIMEOUT 60 LABELS fuzz
    ENVIRONMENT "KOVA_PREFIX=${CMAKE_BINARY_DIR}/test-prefix/${target};KOVA_HEADLESS=1")
  kova_test_home(${target})
endfunction()
