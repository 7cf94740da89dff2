# The browser build (emcmake cmake -B build/web): the game and the console
# in WebAssembly, with the page's terminal as their terminal, and the page
# put together in page/ of the build folder, ready for any static server.
# xterm.js comes from web/node_modules (npm ci in web/), the font and its
# licence from Debian's fonts-dejavu-core.

add_library(platform_web STATIC console/platform/web.cpp)
target_link_libraries(platform_web PUBLIC console_core platform_keys platform_render)

set(page_dir ${CMAKE_BINARY_DIR}/page)
add_executable(marvon_web app/main.cpp)
target_link_libraries(marvon_web PRIVATE game platform_web)
set_target_properties(marvon_web PROPERTIES
  OUTPUT_NAME marvon_web
  RUNTIME_OUTPUT_DIRECTORY ${page_dir})
target_compile_options(marvon_web PRIVATE -Os)
# noExitRuntime is on the list of what the module takes from Module because
# the list also decides whether the runtime has that flag at all.  Where it
# has not (Debian 13's emscripten), main's first suspension, the title's key
# wait, returns to the runtime as main's end: the runtime exits, silently
# with status 0, and never wakes the wait.  With the flag (true unless
# Module sets it) the runtime stays up while the game waits.
target_link_options(marvon_web PRIVATE
  -Os
  -sASYNCIFY
  -sASYNCIFY_IMPORTS=[web_wait_input]
  -sMODULARIZE
  -sEXPORT_NAME=marvon_module
  -sENVIRONMENT=web
  -sINCOMING_MODULE_JS_API=[marvon_write,marvon_input,marvon_wake,marvon_ended,noExitRuntime,print,printErr,locateFile,instantiateWasm]
  -sALLOW_MEMORY_GROWTH)

set(MARVON_FONT /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf CACHE FILEPATH
    "The monospace font the page ships")
set(MARVON_FONT_LICENCE /usr/share/doc/fonts-dejavu-core/copyright CACHE FILEPATH
    "The licence text of that font")
set(xterm_dir ${CMAKE_SOURCE_DIR}/web/node_modules/@xterm/xterm)
if(NOT EXISTS ${xterm_dir}/lib/xterm.js)
  message(FATAL_ERROR "xterm.js is missing: run npm ci in web/ first")
endif()

set(page_files)
foreach(pair
    "${CMAKE_SOURCE_DIR}/web/index.html|index.html"
    "${CMAKE_SOURCE_DIR}/web/marvon.js|marvon.js"
    "${CMAKE_SOURCE_DIR}/web/marvon.css|marvon.css"
    "${xterm_dir}/lib/xterm.js|xterm.js"
    "${xterm_dir}/css/xterm.css|xterm.css"
    "${xterm_dir}/LICENSE|LICENSE-xterm.txt"
    "${MARVON_FONT}|DejaVuSansMono.ttf"
    "${MARVON_FONT_LICENCE}|LICENSE-DejaVu.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${page_dir}/${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${page_dir}/${to}
    DEPENDS ${from})
  list(APPEND page_files ${page_dir}/${to})
endforeach()
add_custom_target(web_page ALL DEPENDS ${page_files})

# fast_float is header-only; its folder alone is made visible to the
# compiler (the host's include folder would bring its C library along).
find_path(MARVON_FAST_FLOAT_DIR fast_float/fast_float.h PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT MARVON_FAST_FLOAT_DIR)
  message(FATAL_ERROR "fast_float is missing: install libfast-float-dev")
endif()
file(COPY ${MARVON_FAST_FLOAT_DIR}/fast_float DESTINATION ${CMAKE_BINARY_DIR}/fast_float_include)
target_include_directories(console_numbers SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/fast_float_include)
