# Install-time part of FarvoxInstall.cmake: writes the desktop entry whose Exec starts
# ${CMAKE_INSTALL_PREFIX}/bin/Farvox and installs it into share/applications.
#
# Exec quotes the path as the login item's autostart entry does (XdgAutostartLoginItemController::
# desktopEntry), so both start the same program: the path in double quotes with ", `, $ and \
# escaped by a backslash and "%" doubled, then every backslash doubled by the file format's
# string escaping. A path with a control character cannot be written into an entry.
set(program "${CMAKE_INSTALL_PREFIX}/bin/Farvox")
foreach(code RANGE 1 31)
  string(ASCII ${code} control)
  string(FIND "${program}" "${control}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The install prefix holds a control character: ${CMAKE_INSTALL_PREFIX}")
  endif()
endforeach()
string(ASCII 127 delete)
string(FIND "${program}" "${delete}" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "The install prefix holds a control character: ${CMAKE_INSTALL_PREFIX}")
endif()

string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" FARVOX_DESKTOP_EXEC "\"${quoted}\"")

configure_file("${FARVOX_DESKTOP_TEMPLATE}" "${FARVOX_DESKTOP_GENERATED}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${FARVOX_DESKTOP_GENERATED}")
