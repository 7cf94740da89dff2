# The Windows console's tests on the native build (included by the top
# CMakeLists.txt after the end-to-end harness): its key table, which is
# free of <windows.h>, and the Windows test build end to end under wine, in
# a pseudo-terminal beside the Unix game.
add_library(windows_keys_native STATIC console/platform/windows/console_keys.cpp)
target_link_libraries(windows_keys_native PUBLIC platform_keys)
marvon_test_exe(console_keys_tests
  SOURCES tests/console_keys_test.cpp
  LIBS windows_keys_native)

# The Windows build tree (cmake --toolchain cmake/mingw-w64.cmake) whose
# marvon_test.exe the tests run, through its wine_run (the tree's own Wine
# prefix).  Empty, or MARVON_WINDOWS_BUILD empty in the environment too:
# the tests are skipped.  The environment's value wins.
set(MARVON_WINDOWS_BUILD "" CACHE PATH "Windows build tree for the end-to-end tests under wine (empty: skipped)")
marvon_test_exe(wine_e2e_tests
  SOURCES tests/e2e/wine_test.cpp
  LIBS e2e_harness
  LABEL wine)
target_compile_definitions(wine_e2e_tests PRIVATE MARVON_WINDOWS_BUILD="${MARVON_WINDOWS_BUILD}")
add_dependencies(wine_e2e_tests marvon_test)
