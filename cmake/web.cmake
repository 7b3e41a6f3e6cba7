# The front end: its npm packages (installed only when node_modules does not
# match the lock file), then vite build into web/dist.
set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(WEB_DIST_DIR ${WEB_DIR}/dist)
set(WEB_NODE_MODULES ${WEB_DIR}/node_modules)
set(WEB_NODE_MODULES_STAMP ${CMAKE_BINARY_DIR}/web_node_modules.stamp)
set(WEB_DIST_STAMP ${CMAKE_BINARY_DIR}/web_dist.stamp)

add_custom_command(
  OUTPUT ${WEB_NODE_MODULES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env NPM=${NPM} NODE=${NODE} bash ${CMAKE_SOURCE_DIR}/scripts/npm-packages.sh ${WEB_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${WEB_NODE_MODULES_STAMP}
  WORKING_DIRECTORY ${WEB_DIR}
  DEPENDS ${WEB_DIR}/package-lock.json
  COMMENT "Checking the front end's packages")
# Every target whose commands read node_modules depends on this one, so the
# check (and an install) runs once, before them, rather than once per target
# at the same time.
add_custom_target(web_node_modules DEPENDS ${WEB_NODE_MODULES_STAMP})

file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS
  ${WEB_DIR}/src/*.ts ${WEB_DIR}/src/*.tsx ${WEB_DIR}/src/*.css ${WEB_DIR}/public/* ${CMAKE_SOURCE_DIR}/shared/*.ts)
add_custom_command(
  OUTPUT ${WEB_DIST_STAMP}
  COMMAND ${NPM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${WEB_DIST_STAMP}
  WORKING_DIRECTORY ${WEB_DIR}
  DEPENDS ${WEB_NODE_MODULES_STAMP} ${WEB_DIR}/package.json ${WEB_SOURCES} ${WEB_DIR}/index.html ${WEB_DIR}/vite.config.ts
  COMMENT "Building the front end")
add_custom_target(web_dist DEPENDS ${WEB_DIST_STAMP})
add_dependencies(web_dist web_node_modules)
