# The Windows console edition (cross-built with mingw-w64, see
# cmake/mingw-w64.cmake): the console's port on the Windows console, and the
# programs on it.  Included by the top CMakeLists.txt under WIN32, in place
# of the POSIX terminal.  Both programs are linked statically: no DLL beside
# them but the system's own.

add_library(platform_windows STATIC
  console/platform/windows/windows.cpp
  console/platform/windows/console_keys.cpp)
target_link_libraries(platform_windows PUBLIC console_core platform_keys platform_render platform_terminfo)

# The shipped program, and the test build (clock, spin pause and control
# events from the environment).
add_executable(marvon app/main.cpp)
target_link_libraries(marvon PRIVATE game platform_windows)
target_link_options(marvon PRIVATE -static)

add_executable(marvon_test app/main.cpp)
target_compile_definitions(marvon_test PRIVATE MARVON_TEST_BUILD=1)
target_link_libraries(marvon_test PRIVATE game platform_windows)
target_link_options(marvon_test PRIVATE -static)
