# The scripts the host installs in every page (src/framework/page/*.js) are
# embedded as they are: vardelle_page_scripts(<root> <generated dir> <var>)
# adds the rule that writes their C++ source and sets <var> to that source.
function(vardelle_page_scripts root gen_dir out_var)
  set(names bridge opener)
  set(scripts)
  foreach(name IN LISTS names)
    list(APPEND scripts ${root}/src/framework/page/${name}.js)
  endforeach()
  add_custom_command(
    OUTPUT ${gen_dir}/page_scripts.cpp
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root}/src/framework/page -DOUTPUT=${gen_dir}/page_scripts.cpp
            "-DNAMES=${names}" -P ${root}/cmake/embed_page_scripts.cmake
    DEPENDS ${scripts} ${root}/cmake/embed_page_scripts.cmake
    COMMENT "Embedding the page scripts"
    VERBATIM)
  set(${out_var} ${gen_dir}/page_scripts.cpp PARENT_SCOPE)
endfunction()
