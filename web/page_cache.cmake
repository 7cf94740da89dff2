# Writes the page's service worker (sw.js) from its template: every file
# of the page, each with its SHA-256, and the build's name, a hash of them
# and of the template, so that a build that changes only the worker has a
# cache of its own.
#   cmake -DPAGE_DIR=page -DTEMPLATE=web/sw.js -DFILE_LIST=names.txt -P web/page_cache.cmake
# FILE_LIST names the page's files, one a line.  The build runs it through
# the script it writes (page_sw.cmake in its folder), which gives the
# template and the list: that script alone, with PAGE_DIR set to a copy of
# the page, writes the copy's worker as the build does.
foreach(needed PAGE_DIR TEMPLATE FILE_LIST)
  if(NOT DEFINED ${needed})
    message(FATAL_ERROR "page_cache.cmake needs ${needed}")
  endif()
endforeach()
file(STRINGS ${FILE_LIST} names)
list(SORT names)
set(hashes "")
set(files "")
foreach(name ${names})
  if(NOT EXISTS ${PAGE_DIR}/${name} OR IS_DIRECTORY ${PAGE_DIR}/${name})
    message(FATAL_ERROR "The page's file ${name} is not in ${PAGE_DIR}")
  endif()
  file(SHA256 ${PAGE_DIR}/${name} hash)
  string(APPEND hashes "${name} ${hash}\n")
  string(APPEND files "  \"${name}\": \"${hash}\",\n")
endforeach()
file(SHA256 ${TEMPLATE} hash)
string(APPEND hashes "sw.js ${hash}\n")
string(SHA256 page_hash "${hashes}")
string(SUBSTRING ${page_hash} 0 16 page_hash)
set(MARVON_PAGE_HASH ${page_hash})
set(MARVON_PAGE_FILES "${files}")
configure_file(${TEMPLATE} ${PAGE_DIR}/sw.js @ONLY)
