# What `cmake --install` puts under a prefix, as the README says, whatever the umask: the
# program, the manual page naming the folder of the documents under that prefix, the README
# with everything it links under the names it links them by, each mode fixed. Run with
# -DBINARY_DIR (a Linux build).
set(out ${BINARY_DIR}/install_layout)
file(REMOVE_RECURSE ${out})
set(prefix ${out}/prefix)
execute_process(COMMAND sh -c "umask 002 && exec \"$0\" --install \"$1\" --prefix \"$2\""
    ${CMAKE_COMMAND} ${BINARY_DIR} ${prefix}
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

execute_process(COMMAND find . -mindepth 1 -printf "%P %m\n" WORKING_DIRECTORY ${prefix}
  OUTPUT_VARIABLE listing)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(SORT entries)
set(expected
  "bin 755" "bin/quorvelt 755" "share 755" "share/doc 755" "share/doc/quorvelt 755"
  "share/doc/quorvelt/CONTRIBUTING.md 644" "share/doc/quorvelt/LICENSE 644"
  "share/doc/quorvelt/README.md 644" "share/doc/quorvelt/guarantees.md 644"
  "share/doc/quorvelt/performance.md 644" "share/doc/quorvelt/windows.md 644"
  "share/man 755" "share/man/man1 755" "share/man/man1/quorvelt.1 644")
if(NOT entries STREQUAL expected)
  string(REPLACE ";" "\n  " entries "${entries}")
  message(FATAL_ERROR "installed (name, mode):\n  ${entries}")
endif()

file(READ ${prefix}/share/man/man1/quorvelt.1 page)
string(FIND "${page}" ".IR ${prefix}/share/doc/quorvelt ," named)
string(FIND "${page}" "/usr/share/doc" other)
if(named EQUAL -1 OR NOT other EQUAL -1)
  message(FATAL_ERROR "the manual page does not name ${prefix}/share/doc/quorvelt alone")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/document_links.cmake)
check_document_links(${prefix}/share/doc/quorvelt)
file(REMOVE_RECURSE ${out})
