# zorb_embed_text(<output.cpp> <header> <namespace> <symbol> <input>): compiles
# the text of <input> into the function <namespace>::<symbol>(), declared in
# <header> as returning std::string_view; the build follows changes of <input>.
# Installed programs thus need no script file beside them.
function(zorb_embed_text aOutput aHeader aNamespace aSymbol aInput)
  file(READ ${aInput} ZORB_EMBEDDED_TEXT)
  # file(READ) alone does not make CMake run again when the text changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${aInput})
  set(ZORB_EMBEDDED_HEADER ${aHeader})
  set(ZORB_EMBEDDED_NAMESPACE ${aNamespace})
  set(ZORB_EMBEDDED_SYMBOL ${aSymbol})
  file(RELATIVE_PATH ZORB_EMBEDDED_SOURCE ${PROJECT_SOURCE_DIR} ${aInput})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/EmbeddedText.cpp.in ${aOutput} @ONLY)
  # A text may exceed the 65536 characters the standard asks compilers to
  # take in one literal; GCC and clang take far more, and clang's pedantic
  # warning about it says nothing about this code.
  set_source_files_properties(${aOutput} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
endfunction()
