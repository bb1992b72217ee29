# Under Wine, in a prefix of this build's own: nothing of the user's Wine set-up is used or
# changed, and a fresh clone starts from a fresh prefix.
set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
set(wine_env WINEPREFIX=${wine_prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
find_program(QUORVELT_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine REQUIRED)

# The prefix is made once, before any test runs in it, and its server is stopped after them.
add_test(NAME Wine.MakePrefix COMMAND env ${wine_env} ${QUORVELT_WINE} wineboot --init)
add_test(NAME Wine.StopServer COMMAND env ${wine_env} ${QUORVELT_WINESERVER} --wait)
set_tests_properties(Wine.MakePrefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(Wine.StopServer PROPERTIES FIXTURES_CLEANUP wine)

# The whole suite in one Wine process: starting Wine for each test would cost more than the tests.
add_test(NAME UnitTests.UnderWine
  COMMAND env ${wine_env} ${QUORVELT_WINE} $<TARGET_FILE:quorvelt_tests> --gtest_brief=1)
set_tests_properties(UnitTests.UnderWine PROPERTIES FIXTURES_REQUIRED wine)
