# Helpers shared by every module folder.
#
#   farvox_module(<target> [QT] [UNITY] [DEPS ...] [PRIVATE_DEPS ...] [SOURCES ...])
#       One static library per module folder from the folder's *.cpp files. QT turns on
#       automoc for the target; without it the target stays Qt-free. UNITY compiles its files
#       eight at a time when FARVOX_UNITY_LIBRARIES is on (the ci preset), as farvox_tests does.
#   farvox_tests(<target> [QT] [UNITY] [DEPS ...] [ENVIRONMENT ...] [LABELS ...] [WRAPPER ...])
#       One GoogleTest program, <target>_tests, from tests/*.cpp; every test case becomes a
#       ctest test. WRAPPER is a command that every test runs under (a private bus, Xvfb).
#       Every test program links farvox_test_support (platform/testsupport); QT turns on automoc
#       and adds its Qt part, farvox_qt_test_support. UNITY compiles its files eight at a time
#       when FARVOX_UNITY_TESTS is on (the ci preset), for a program whose files can be read as
#       one (no two of them give the same name to different things in their anonymous
#       namespaces).
#   farvox_test_compilation(<target> [UNITY])
#       How a test program's own files are compiled: with FARVOX_TEST_OPTIMIZATION, and with UNITY
#       eight at a time when FARVOX_UNITY_TESTS is on. farvox_tests applies it; a test program
#       made otherwise (the road's) calls it itself.
#   farvox_plugin(<target> <file name> [QT] SOURCES ... DEPS ...)
#       A plugin the program opens on demand: lib/farvox/<file name>.so beside bin/Farvox, in the
#       build tree and installed. QT turns on automoc.
#   farvox_fuzzer(<name> SOURCE <file> DEPS ...)
#       A libFuzzer target, built only with FARVOX_FUZZ (clang).
#   farvox_automoc(<target> <on or off>)
#       Qt's code generators on for a target that uses Qt, off for one that does not.

# Qt's code generators for a target that uses Qt (`enabled` true); a Qt-free target stays without
# them.
function(farvox_automoc target enabled)
  if(enabled)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  else()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endif()
endfunction()

# Eight files of a target in one compile (the ci preset): most of a file's compile time goes to
# the headers and templates (the standard library's, Qt's, JSON's) that its neighbours read and
# instantiate as well. In a batch each file is an included one, so GCC's warning about a class
# that uses a type of the file's anonymous namespace would misfire.
function(farvox_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endfunction()

function(farvox_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    if(FARVOX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

function(farvox_module target)
  cmake_parse_arguments(ARG "QT;UNITY" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(APPEND sources ${ARG_SOURCES})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  farvox_automoc(${target} ${ARG_QT})
  farvox_warnings(${target})
  # Every function in a section of its own, so that the program's link can lay out its code in
  # the order it runs (app/shell: the start-up order).
  target_compile_options(${target} PRIVATE -ffunction-sections)
  if(FARVOX_UNITY_LIBRARIES AND ARG_UNITY)
    farvox_unity(${target})
  endif()
endfunction()

function(farvox_plugin target file_name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}"
                                               "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${file_name}"
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/lib/farvox")
  farvox_automoc(${target} ${ARG_QT})
  farvox_warnings(${target})
  install(TARGETS ${target} LIBRARY DESTINATION lib/farvox)
endfunction()

function(farvox_test_compilation target)
  cmake_parse_arguments(ARG "UNITY" "" "" ${ARGN})
  if(FARVOX_UNITY_TESTS AND ARG_UNITY)
    # Google Mock comes first, so that a file's `using namespace farvox` cannot make `testing`
    # ambiguous inside Google Mock's headers when a later file of the batch first includes them.
    farvox_unity(${target})
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD_CODE_BEFORE_INCLUDE "#include <gmock/gmock.h>")
  endif()
  if(FARVOX_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE ${FARVOX_TEST_OPTIMIZATION})
  endif()
endfunction()

function(farvox_tests target)
  if(NOT FARVOX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT;UNITY" "" "DEPS;ENVIRONMENT;LABELS;WRAPPER;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_executable(${target}_tests ${sources})
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_DEPS} farvox_test_support
                                                GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target}_tests PRIVATE
    FARVOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" FARVOX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_QT)
    target_link_libraries(${target}_tests PRIVATE farvox_qt_test_support)
  endif()
  farvox_automoc(${target}_tests ${ARG_QT})
  farvox_warnings(${target}_tests)
  if(ARG_UNITY)
    farvox_test_compilation(${target}_tests UNITY)
  else()
    farvox_test_compilation(${target}_tests)
  endif()
  set(properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_WRAPPER)
    set_target_properties(${target}_tests PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_WRAPPER}")
  endif()
  gtest_discover_tests(${target}_tests
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${target}."
    PROPERTIES ${properties})
endfunction()

function(farvox_fuzzer name)
  if(NOT FARVOX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
endfunction()
