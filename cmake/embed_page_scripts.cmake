# Writes OUTPUT, a C++ source that defines fw::<name>_page_script for each
# src/framework/page/<name>.js in NAMES (a ;-list), the file's text as it is.
# Run as `cmake -DSOURCE_DIR=... -DOUTPUT=... -DNAMES=... -P embed_page_scripts.cmake`.
set(text "// Made by cmake/embed_page_scripts.cmake from src/framework/page/*.js; edit those.\n")
string(APPEND text "#include \"framework/page_scripts.hpp\"\n\nnamespace fw {\n")
foreach(name IN LISTS NAMES)
  file(READ ${SOURCE_DIR}/${name}.js script)
  string(FIND "${script}" ")JS\"" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${name}.js holds )JS\", which would end its C++ literal")
  endif()
  string(APPEND text "\nconst std::string_view ${name}_page_script = R\"JS(${script})JS\";\n")
endforeach()
string(APPEND text "\n}  // namespace fw\n")
# Written only when it changed, so that an unchanged script rebuilds nothing;
# not with file(CONFIGURE), which would replace the key placeholder's @...@.
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
