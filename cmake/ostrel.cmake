# Test code (test programs, their support libraries, the gallery) is built without optimisation:
# what it checks runs in the libraries, and after the batches its units' code generation was still
# half of their compile time (-O0 takes 5-8 % less than -Og, a quarter less than -O1).
set(OSTREL_TEST_OPTIMIZE $<$<CONFIG:Release>:-O0>)

# ostrel_unity(TARGET [NO_BATCH] [SKIP file...]): test code, at OSTREL_TEST_OPTIMIZE. When
# OSTREL_UNITY is on, TARGET is compiled in unity batches (unless NO_BATCH); the SKIP files (names
# in the target's folder) are compiled alone (none today: a clashing name is mended in the source).
function(ostrel_unity target)
  cmake_parse_arguments(U "NO_BATCH" "" "SKIP" ${ARGN})
  target_compile_options(${target} PRIVATE ${OSTREL_TEST_OPTIMIZE})
  if(NOT OSTREL_UNITY OR NOT OSTREL_UNITY_TESTS OR U_NO_BATCH)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTREL_UNITY_TEST_BATCH})
  # In a batch the test files are included, so GCC takes their anonymous-namespace types for a
  # header's and warns about every coroutine frame that holds one: not a fault of a batch.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  foreach(file ${U_SKIP})
    set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/${file}" TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# ostrel_automoc(TARGET): moc for a target whose .cpp files include their own moc output (the widget
# kit, the test programs, the gallery). The mocs_compilation.cpp that AUTOMOC adds is then empty, and
# is compiled without the precompiled header, whose loading took about 2 s for an empty unit.
function(ostrel_automoc target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  get_target_property(dir ${target} BINARY_DIR)
  set_source_files_properties("${dir}/${target}_autogen/mocs_compilation.cpp" TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# ostrel_test(NAME [QT] [DISPLAY] LIBS lib... [SOURCES ...] [UNITY_SKIP file...]): the calling
# folder's tests in the GoogleTest executable NAME, the engine's built in unity batches (see
# ostrel_unity). Without SOURCES it takes every *.cpp of the calling folder; a main of its own
# replaces the engine tests' (ostrel_test_main, which ends through the exit helper). QT links the
# window test main (ostrel_qt_test_support: offscreen application, fresh home, shipped fonts)
# instead, with AUTOMOC and a 60 s time-out per test. DISPLAY (implies QT) registers the program as
# one display entry (ostrel_add_display_test) instead of one entry per test.
#
# Folders whose tests link much the same libraries name the same NAME: the first call makes the
# program, a later one of the same kind (engine or QT; never DISPLAY) adds its folder's sources and
# libraries to it. A unit of several folders parses the program's headers and instantiates
# GoogleTest, JSON and Asio once for all of them: five folders in one unit took a third less than in
# five. A program's folders stay within one batch (OSTREL_UNITY_TEST_BATCH); such a unit needs up to
# about 3.3 GB of compiler memory, so test programs compile in the ostrel_test_units pool.
function(ostrel_test name)
  cmake_parse_arguments(T "QT;DISPLAY" "" "LIBS;SOURCES;UNITY_SKIP" ${ARGN})
  if(T_DISPLAY)
    set(T_QT ON)
  endif()
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  if(NOT T_SOURCES)
    return()  # a test folder whose first file is still being written
  endif()
  if(TARGET ${name})
    get_target_property(shared ${name} OSTREL_TEST_SHARED_AS)
    if(NOT shared STREQUAL "QT=${T_QT}" OR T_DISPLAY OR T_UNITY_SKIP)
      message(FATAL_ERROR "ostrel_test(${name}): a folder joins a program of its own kind, without skips")
    endif()
    target_sources(${name} PRIVATE ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(OSTREL_UNITY AND OSTREL_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES JOB_POOL_COMPILE ostrel_test_units)
  endif()
  if(NOT T_DISPLAY)
    set_target_properties(${name} PROPERTIES OSTREL_TEST_SHARED_AS "QT=${T_QT}")
  endif()
  ostrel_unity(${name} SKIP ${T_UNITY_SKIP})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} ostrel_qt_test_support GTest::gmock)
    ostrel_automoc(${name})
    # One header for all the window test programs: in batches each has only a few units, and a
    # header of its own per program cost more than it saved.
    # The header is used only where the macros match those it was made with (see
    # OSTREL_QT_TEST_PCH_MACROS).
    if(TARGET ostrel_qt_test_pch)
      target_precompile_headers(${name} REUSE_FROM ostrel_qt_test_pch)
      target_compile_options(${name} PRIVATE ${OSTREL_QT_TEST_PCH_MACROS})
    endif()
    set(timeout 60)
    if(OSTREL_SANITIZE)
      # The sanitizers' checks run the window tests two to three times slower.
      set(timeout 150)
    endif()
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} ostrel_test_support ostrel_test_main GTest::gmock)
    if(TARGET ostrel_engine_test_pch)
      target_precompile_headers(${name} REUSE_FROM ostrel_engine_test_pch)
      target_compile_options(${name} PRIVATE ${OSTREL_ENGINE_TEST_PCH_MACROS})
    endif()
    set(timeout 300)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_compile_definitions(${name} PRIVATE OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OSTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(T_DISPLAY)
    ostrel_add_display_test(${name})
    return()
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=dummy" TIMEOUT ${timeout})
endfunction()

# ostrel_add_display_test(TARGET [NAME entry] [FILTER gtest-filter] [ENV VAR=value...]
#                         [TIMEOUT seconds]): the one way to register a test program that needs an
# X display. One CTest entry runs the whole program (or the tests FILTER selects) under a virtual
# X server with software OpenGL. xvfb-run -a only looks for a free display number, so two entries
# started at once by ctest -j could pick the same one: RESOURCE_LOCK xvfb runs them one at a time.
# Without xvfb-run (or a display) the program's tests skip.
function(ostrel_add_display_test target)
  cmake_parse_arguments(D "" "NAME;FILTER;TIMEOUT" "ENV" ${ARGN})
  if(NOT D_NAME)
    set(D_NAME "${target}")
  endif()
  if(NOT D_TIMEOUT)
    set(D_TIMEOUT 240)
  endif()
  set(args "")
  if(D_FILTER)
    set(args "--gtest_filter=${D_FILTER}")
  endif()
  find_program(OSTREL_XVFB_RUN xvfb-run)
  if(OSTREL_XVFB_RUN)
    # xvfb-run -a looks for a free display number from 99 upwards by lock files, so overlapping
    # runs (another build tree's ctest on the same machine) race for the same number: the search
    # starts at a number drawn from the shell's process id instead (-n before -a).
    add_test(NAME ${D_NAME}
      COMMAND /bin/sh -c "x=\"$0\"; exec \"$x\" -n $((100 + $$ % 800)) -a -s '-screen 0 1600x1000x24' \"$@\""
              "${OSTREL_XVFB_RUN}" $<TARGET_FILE:${target}> ${args}
      WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  else()
    add_test(NAME ${D_NAME} COMMAND $<TARGET_FILE:${target}> ${args}
      WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  endif()
  # COST: started before the rest (until ctest has timings of its own). They run one at a time,
  # and a chain of them left for last was the suite's tail, with the other cores idle.
  set_tests_properties(${D_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1;SDL_AUDIODRIVER=dummy;${D_ENV}"
    RESOURCE_LOCK xvfb
    LABELS display
    COST 1000
    TIMEOUT ${D_TIMEOUT})
endfunction()

# ostrel_units_alone(OUT DIR [EXCEPT subfolder...]): the sources of the static libraries defined in
# DIR and its subfolders (but the EXCEPT ones, absolute paths) that are compiled outside a unity
# batch: every source of a library without batches, and any source with a skip or options, flags,
# definitions or include folders of its own (each keeps a source out of its batch). Paths relative
# to the source tree, or "<build>/..." for a generated one. Call it once DIR's folders are all added.
function(ostrel_units_alone out dir)
  cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
  set(found "")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(batched ${target} UNITY_BUILD)
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      if(NOT source MATCHES "\\.(cpp|cc)$")
        continue()
      endif()
      set(alone NO)
      if(NOT batched)
        set(alone YES)
      endif()
      foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_FLAGS COMPILE_DEFINITIONS
                       INCLUDE_DIRECTORIES)
        get_source_file_property(value "${source}" TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(alone YES)
        endif()
      endforeach()
      if(alone)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${target_dir}" NORMALIZE)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" generated)
        if(generated)
          cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${PROJECT_BINARY_DIR}")
          set(source "<build>/${source}")
        else()
          cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
        endif()
        list(APPEND found "${source}")
      endif()
    endforeach()
  endforeach()
  get_property(subfolders DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subfolders})
    if(NOT sub IN_LIST A_EXCEPT)
      ostrel_units_alone(below "${sub}" EXCEPT ${A_EXCEPT})
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# ostrel_library(NAME SOURCES ... DEPS ... [UNITY_SKIP file...]): one engine or window library,
# compiled in unity batches like the tests (its units share the same Asio, JSON and Qt headers and
# templates). UNITY_SKIP files (paths under the calling folder) are compiled alone: a unit that must
# not share a batch (Asio's compiled sources). A name that clashes with a neighbour's is mended in
# the source instead; tests/build/units_in_batches.cmake lists the engine units kept alone.
function(ostrel_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;UNITY_SKIP" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/src")
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  if(OSTREL_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTREL_UNITY_BATCH})
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)  # see ostrel_unity
    foreach(file ${L_UNITY_SKIP})
      set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/${file}" TARGET_DIRECTORY ${name}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()

# ostrel_bench(NAME LIBS lib...): one Google Benchmark executable of every *.cpp of the calling
# folder, built with the release preset and never run by ctest.
function(ostrel_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB B_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT B_SOURCES)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
  if(OSTREL_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTREL_UNITY_BATCH})
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)  # see ostrel_unity
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()

# The standard and JSON headers nearly every unit includes, the start of each precompiled header.
set(OSTREL_PCH_BASE_HEADERS
  <algorithm> <functional> <memory> <optional> <string> <vector>
  <nlohmann/json.hpp>)

# The Qt and standard headers nearly every window unit includes. Parsing QtWidgets and
# nlohmann/json again for each of a few hundred units was most of the window's build time.
set(OSTREL_QT_PCH_HEADERS ${OSTREL_PCH_BASE_HEADERS}
  <QApplication> <QHBoxLayout> <QImage> <QLabel> <QPainter> <QPainterPath> <QPushButton>
  <QString> <QTimer> <QVBoxLayout> <QWidget>)

# The macro options of the engine test programs and of the header they share: SDL's flags define
# _REENTRANT (no effect in glibc) for some of them only.
set(OSTREL_ENGINE_TEST_PCH_MACROS -D_REENTRANT)

# The same for the window test programs: Qt's test module also names each program's folders in
# QT_TESTCASE_BUILDDIR and _SOURCEDIR (for QFINDTESTDATA, not used here).
set(OSTREL_QT_TEST_PCH_MACROS ${OSTREL_ENGINE_TEST_PCH_MACROS} -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

# ostrel_qt_pch(TARGET [header...]): precompiles OSTREL_QT_PCH_HEADERS plus the given ones. Only
# for targets of more than two sources.
function(ostrel_qt_pch target)
  if(NOT OSTREL_PCH)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(count LESS 3)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${OSTREL_QT_PCH_HEADERS} ${ARGN})
endfunction()
