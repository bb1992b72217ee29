# The ZIP for Windows users, made as the Windows document says (cpack in the build folder),
# holds one folder, quorvelt, with exactly the files the document names, and the README's
# links lead to them; it names the ZIP and the folder so. Run with -DBINARY_DIR, -DREADME (the
# document) and -DPACKAGE (the ZIP's name without ".zip").
set(out ${BINARY_DIR}/package_layout)
file(REMOVE_RECURSE ${out})
execute_process(COMMAND cpack -G ZIP -B ${out} --config ${BINARY_DIR}/CPackConfig.cmake
  RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cpack failed")
endif()
set(zip ${out}/${PACKAGE}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "no ${PACKAGE}.zip")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$")
list(SORT entries)
set(expected quorvelt/CONTRIBUTING.md quorvelt/LICENSE quorvelt/README.md quorvelt/doc/guarantees.md
  quorvelt/doc/performance.md quorvelt/doc/windows.md quorvelt/quorvelt.exe quorvelt/quorvelt.txt)
if(NOT listed EQUAL 0 OR NOT entries STREQUAL expected)
  message(FATAL_ERROR "the ZIP holds\n  ${entries}\nnot\n  ${expected}")
endif()
file(READ ${README} readme)
foreach(named "`${PACKAGE}.zip`" "`quorvelt`" "`quorvelt.exe`" "`doc/`" "`LICENSE`"
    "`CONTRIBUTING.md`" "`quorvelt.txt`" "\\quorvelt\\quorvelt.exe")
  string(FIND "${readme}" "${named}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README} does not name ${named}")
  endif()
endforeach()
# Unpacked, every link of the README and its documents leads to a file of the ZIP.
include(${CMAKE_CURRENT_LIST_DIR}/document_links.cmake)
file(MAKE_DIRECTORY ${out}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${out}/unpacked
  RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "the ZIP did not unpack")
endif()
check_document_links(${out}/unpacked/quorvelt)
file(REMOVE_RECURSE ${out})
