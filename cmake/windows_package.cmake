# The ZIP for Windows users: the program, the README and what it links (its documents, the
# licence, CONTRIBUTING.md) under the names it links them by, and the manual page as text.
find_program(QUORVELT_GROFF groff REQUIRED)
set(manual_text ${CMAKE_BINARY_DIR}/quorvelt.txt)
add_custom_command(OUTPUT ${manual_text}
  COMMAND ${QUORVELT_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/doc/quorvelt.1 > ${manual_text}.lf
  COMMAND ${CMAKE_COMMAND} -DINPUT=${manual_text}.lf -DOUTPUT=${manual_text}
    -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/quorvelt.1 ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${manual_text})

# One folder, quorvelt, so that the ZIP unpacked anywhere gives the program's own folder.
install(TARGETS quorvelt RUNTIME DESTINATION quorvelt)
install(FILES README.md CONTRIBUTING.md LICENSE ${manual_text} DESTINATION quorvelt)
install(FILES ${QUORVELT_DOCUMENTS} DESTINATION quorvelt/doc)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvelt)
set(CPACK_PACKAGE_VENDOR "The QUORVELT developers")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
# Read by cpack when it runs: the entries' time is that of the last commit, in UTC.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/reproducible_package.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/reproducible_package.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
include(CPack)
