# The browser build (emcmake cmake -B build/web): the game and the console
# in WebAssembly, with the page's terminal as their terminal, and the page
# put together in page/ of the build folder, ready for any static server.
# The page's own files come from web/, the font (cut down to the game's
# glyphs) and its licence from Debian's fonts-dejavu-core, the icons from
# data/marvon.svg.

add_library(platform_web STATIC console/platform/web/web.cpp)
target_link_libraries(platform_web PUBLIC console_core platform_keys platform_render)

set(page_dir ${CMAKE_BINARY_DIR}/page)
add_executable(marvon_web app/main.cpp)
target_link_libraries(marvon_web PRIVATE game platform_web)
set_target_properties(marvon_web PROPERTIES
  OUTPUT_NAME marvon_web
  RUNTIME_OUTPUT_DIRECTORY ${page_dir})
# Asyncify instruments every function that may be on the stack while the
# run waits (web_wait_input, emscripten_sleep).  The endings unwind as
# exceptions, so every call under a try goes through an invoke_ import,
# which Asyncify takes as able to wait: these functions, which never wait
# (text, allocation, the C library's printing, the unwinder, drawing a
# frame, the terminfo stand-ins), are left out.  Showing a frame may wait
# (it gives the thread back after a long stretch of frames), so it stays in.
set(asyncify_remove
  "std::__2::basic_string*" "std::__2::vector*" "std::__2::__*" "std::__2::_MetaBase*"
  "std::__2::enable_if*" "std::__2::operator+*" "std::__2::to_string*" "std::__2::stoi*"
  "std::__2::allocator_traits*" "std::__2::\\28anonymous*" "void std::__2::__*"
  "void std::__2::vector*" "int std::__2::\\28anonymous*"
  "std::*_error*" "std::terminate*"
  "printf_core" "out" "fmt_fp" "pad" "pop_arg" "operator new*"
  "__cxa*" "__cxxabiv1::*" "__dynamic_cast"
  "*Web::write_stdout*" "*Web::restore*" "*move_to*" "*horizontal_move*"
  "*colour_sgr*" "pen_change*" "*write_cell*" "*show_cursor*" "*set_pen*" "*reset_pen*"
  "*erase_run*" "*gap_rewrite*" "*gap_glyph*" "too_small_notice_lines*" "glyph_run*"
  "terminfo*" "tiparm" "TermExpansions::*" "*add_sequence*"
  "join_text*" "reply_item*" "keys_decode_next*")
list(JOIN asyncify_remove "\",\"" asyncify_remove)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/asyncify_remove.json CONTENT "[\"${asyncify_remove}\"]\n")
set_property(TARGET marvon_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/asyncify_remove.json)
target_compile_options(marvon_web PRIVATE -Oz)
# noExitRuntime is on the list of what the module takes from Module because
# the list also decides whether the runtime has that flag at all.  Where it
# has not (Debian 13's emscripten), main's first suspension, the title's key
# wait, returns to the runtime as main's end: the runtime exits, silently
# with status 0, and never wakes the wait.  With the flag (true unless
# Module sets it) the runtime stays up while the game waits.
target_link_options(marvon_web PRIVATE
  -Oz
  -sASYNCIFY
  -sASYNCIFY_IMPORTS=[web_wait_input]
  -sASYNCIFY_REMOVE=@${CMAKE_BINARY_DIR}/asyncify_remove.json
  -sMODULARIZE
  -sEXPORT_NAME=marvon_module
  -sENVIRONMENT=web
  -sINCOMING_MODULE_JS_API=[marvon_write,marvon_input,marvon_wake,marvon_ended,noExitRuntime,onAbort,print,printErr,locateFile,instantiateWasm]
  -sALLOW_MEMORY_GROWTH)

set(MARVON_FONT /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf CACHE FILEPATH
    "The monospace font the page ships")
set(MARVON_FONT_LICENCE /usr/share/doc/fonts-dejavu-core/copyright CACHE FILEPATH
    "The licence text of that font")
# Debian's own Python, which has python3-fonttools and python3-brotli.
find_program(MARVON_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MARVON_RSVG rsvg-convert)
if(NOT MARVON_PYTHON OR NOT MARVON_RSVG)
  message(FATAL_ERROR "python3 or rsvg-convert is missing: install python3-fonttools python3-brotli librsvg2-bin")
endif()

set(page_files)
foreach(pair
    "${CMAKE_SOURCE_DIR}/web/index.html|index.html"
    "${CMAKE_SOURCE_DIR}/web/marvon.js|marvon.js"
    "${CMAKE_SOURCE_DIR}/web/board.mjs|board.mjs"
    "${CMAKE_SOURCE_DIR}/web/cells.mjs|cells.mjs"
    "${CMAKE_SOURCE_DIR}/web/reader.mjs|reader.mjs"
    "${CMAKE_SOURCE_DIR}/web/painter.mjs|painter.mjs"
    "${CMAKE_SOURCE_DIR}/web/keys.mjs|keys.mjs"
    "${CMAKE_SOURCE_DIR}/web/marvon.css|marvon.css"
    "${CMAKE_SOURCE_DIR}/web/manifest.webmanifest|manifest.webmanifest"
    "${CMAKE_SOURCE_DIR}/data/marvon.svg|marvon.svg"
    "${MARVON_FONT_LICENCE}|LICENSE-DejaVu.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${page_dir}/${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${page_dir}/${to}
    DEPENDS ${from})
  list(APPEND page_files ${page_dir}/${to})
endforeach()

foreach(size 192 512)
  add_custom_command(OUTPUT ${page_dir}/icon-${size}.png
    COMMAND ${MARVON_RSVG} -w ${size} -h ${size} -o ${page_dir}/icon-${size}.png
            ${CMAKE_SOURCE_DIR}/data/marvon.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/data/marvon.svg)
  list(APPEND page_files ${page_dir}/icon-${size}.png)
endforeach()

# The font keeps only what the page can show: every glyph of the console's
# code page 437 table (printed by glyph_points, built as plain JavaScript
# and run under node: the toolchain's own emulator line passes node a flag
# newer nodes refuse) and the characters of the page's own labels, written
# as themselves in index.html.  A label the font lacks fails the build.
find_program(MARVON_NODE node NO_CMAKE_FIND_ROOT_PATH)
if(NOT MARVON_NODE)
  message(FATAL_ERROR "node is missing: install nodejs")
endif()
add_executable(glyph_points cmake/web/glyph_points.cpp)
target_link_libraries(glyph_points PRIVATE platform_keys)
target_link_options(glyph_points PRIVATE -sENVIRONMENT=node -sWASM=0)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/glyph_points.txt
  COMMAND ${MARVON_NODE} $<TARGET_FILE:glyph_points> > ${CMAKE_BINARY_DIR}/glyph_points.txt
  DEPENDS glyph_points)
add_custom_command(OUTPUT ${page_dir}/marvon-mono.woff2
  COMMAND ${MARVON_PYTHON} -m fontTools.subset ${MARVON_FONT}
          --unicodes-file=${CMAKE_BINARY_DIR}/glyph_points.txt
          --text-file=${CMAKE_SOURCE_DIR}/web/index.html --no-ignore-missing-unicodes
          --layout-features= --flavor=woff2
          --output-file=${page_dir}/marvon-mono.woff2
  DEPENDS ${MARVON_FONT} ${CMAKE_BINARY_DIR}/glyph_points.txt ${CMAKE_SOURCE_DIR}/web/index.html)
list(APPEND page_files ${page_dir}/marvon-mono.woff2)

# The service worker, last: its cache is named by a hash of every other file.
set(cached_names marvon_web.js marvon_web.wasm)
foreach(file ${page_files})
  get_filename_component(name ${file} NAME)
  list(APPEND cached_names ${name})
endforeach()
# Files an older build left in the folder go, so that it holds the page alone.
file(GLOB present RELATIVE ${page_dir} ${page_dir}/*)
foreach(name ${present})
  if(NOT name IN_LIST cached_names AND NOT name STREQUAL "sw.js")
    file(REMOVE_RECURSE ${page_dir}/${name})
  endif()
endforeach()
string(REPLACE ";" "\n" cached_names "${cached_names}")
file(WRITE ${CMAKE_BINARY_DIR}/page_files.txt "${cached_names}\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/page_sw.cmake @ONLY CONTENT [[
# Writes the service worker of the page in PAGE_DIR (by default this
# build's page folder) from its files, as the build does.
if(NOT DEFINED PAGE_DIR)
  set(PAGE_DIR "@page_dir@")
endif()
set(TEMPLATE "@CMAKE_SOURCE_DIR@/web/sw.js")
set(FILE_LIST "@CMAKE_BINARY_DIR@/page_files.txt")
include("@CMAKE_SOURCE_DIR@/cmake/web/page_cache.cmake")
]])
add_custom_command(OUTPUT ${page_dir}/sw.js
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/page_sw.cmake
  DEPENDS ${page_files} marvon_web ${CMAKE_SOURCE_DIR}/web/sw.js ${CMAKE_SOURCE_DIR}/cmake/web/page_cache.cmake
          ${CMAKE_BINARY_DIR}/page_sw.cmake)
add_custom_target(web_page ALL DEPENDS ${page_files} ${page_dir}/sw.js)
