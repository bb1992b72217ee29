# Under Wine, in a prefix of this build's own: nothing of the user's Wine set-up is used or
# changed, and a fresh clone starts from a fresh prefix.
set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
set(wine_env WINEPREFIX=${wine_prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
find_program(QUORVELT_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine REQUIRED)

# Wine's server makes the files, with the umask of whichever program started it, and outlives
# it (the server of the prefix made below serves the tests after it): every Wine command here
# runs under one umask, so that the modes Wine gives do not follow the caller's.
set(wine_umask sh -c "umask 022 && exec \"$0\" \"$@\"")

# The prefix is made once, before any test runs in it, and its server is stopped after them.
add_test(NAME Wine.MakePrefix COMMAND ${wine_umask} env ${wine_env} ${QUORVELT_WINE} wineboot --init)
# The server may have ended by itself after the last test (-k then fails): what counts is that
# none is left, which -w waits for.
add_test(NAME Wine.StopServer
  COMMAND env ${wine_env} sh -c "\"$0\" -k; \"$0\" -w" ${QUORVELT_WINESERVER})
set_tests_properties(Wine.MakePrefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300 ${one_core})
set_tests_properties(Wine.StopServer PROPERTIES FIXTURES_CLEANUP wine ${one_core})

# Each test is an entry of its own, as on Linux, so that a test GoogleTest skips shows as
# skipped, with its reason. With the server kept up by the fixture, Wine starts a test in about
# a fifth of a second. The listing is read when ctest starts, in the same prefix; its CR LF
# line ends are made LF for ctest to read.
set_property(TARGET quorvelt_tests PROPERTY CROSSCOMPILING_EMULATOR
  bash ${CMAKE_CURRENT_SOURCE_DIR}/wine_run.sh env ${wine_env} ${QUORVELT_WINE})
include(GoogleTest)
gtest_discover_tests(quorvelt_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 NO_PRETTY_VALUES
  XML_OUTPUT_DIR Z:${test_outcomes} PROPERTIES FIXTURES_REQUIRED wine ${one_core})

# End to end, beside the Linux program: the same files and output for redirected runs, the same
# screens for the dialogue in Wine's console. The Linux program is built here too, with the
# system's own compiler, so that this workflow needs no other.
set(QUORVELT_LINUX_PROGRAM "" CACHE FILEPATH
  "A Linux build's program to compare the Windows program with; empty: built here")
if(QUORVELT_LINUX_PROGRAM)
  set(linux_program ${QUORVELT_LINUX_PROGRAM})
else()
  include(ExternalProject)
  set(linux_build ${CMAKE_BINARY_DIR}/linux)
  set(linux_program ${linux_build}/quorvelt)
  ExternalProject_Add(linux_program
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${linux_build}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVELT_TESTS=OFF -DQUORVELT_WERROR=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${linux_build} --target quorvelt
    INSTALL_COMMAND ""
    # Its sources are this project's: Ninja there decides what is out of date.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${linux_program})
endif()
# Tells the console's modes and code pages, for the test that they are given back.
add_executable(console_state_probe e2e/console_state_probe_win32.cpp)
# Holds a file open as an editor does, or shows its access list.
add_executable(other_program e2e/other_program_win32.cpp)
foreach(script redirected console files)
  add_test(NAME WineEndToEnd.${script}
    COMMAND ${wine_umask} env ${wine_env} bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wine_${script}_test.sh
      $<TARGET_FILE:quorvelt> ${linux_program} ${PROJECT_SOURCE_DIR}/examples/SAMPLE.DIR
      ${CMAKE_CURRENT_BINARY_DIR}/e2e/${script} $<TARGET_FILE:console_state_probe>
      $<TARGET_FILE:other_program>)
  # A script that cannot run here ends with 77, leaving its reason in QUORVELT_SKIPPED.
  set_tests_properties(WineEndToEnd.${script} PROPERTIES
    FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77 ${one_core}
    ENVIRONMENT QUORVELT_SKIPPED=${test_outcomes}/WineEndToEnd.${script}.skipped)
endforeach()

# The ZIP holds what the Windows document says it holds, where it says.
add_test(NAME Package.Layout
  COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR} -DREADME=${PROJECT_SOURCE_DIR}/doc/windows.md
    -DPACKAGE=${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64
    -P ${CMAKE_CURRENT_SOURCE_DIR}/package_layout.cmake)
