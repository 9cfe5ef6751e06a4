# card_library_exports(<target> <list file>): only the names in the list (one a line, "#" starts a
# comment line) leave the shared library.
#   Linux:   a version script made from the list.
#   Windows: the exports are the functions the code marks for export; the list gives the .def
#            file and the import libraries beside the DLL (<name>.def, <name>.lib for MSVC made
#            from the .def, lib<name>.dll.a for MinGW). tests/win compares the DLL's export table
#            with the list.
function(card_library_exports target list)
  file(STRINGS ${list} names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(WIN32)
    set(def ${CMAKE_BINARY_DIR}/lib/${name}.def)
    string(JOIN "\n    " body ${names})
    file(WRITE ${def} "LIBRARY ${name}.dll\nEXPORTS\n    ${body}\n")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CARD_DLLTOOL} -m i386:x86-64 -d ${def} -D ${name}.dll
              -l ${CMAKE_BINARY_DIR}/lib/${name}.lib
      COMMENT "Import library ${name}.lib from ${name}.def")
  else()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    string(JOIN ";\n    " body ${names})
    file(WRITE ${map} "{\n  global:\n    ${body};\n  local:\n    *;\n};\n")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  endif()
endfunction()
