# The folders are a ladder: each may include only the folders it names here, besides
# its own. The build fails when a file includes a header from any other folder of
# the program, so a folder can never come to depend on one above it.

# Every folder of the program whose headers others may include.
# The engine's rooms count as folders of their own ("engine/files"); a folder allowed
# "engine" may include any of them.
set(SUNDRA_FOLDERS text engine engine/files engine/pieces engine/recovery engine/sets engine/work
  engine/reading engine/planning engine/splitting engine/joining engine/checking engine/runs
  settings widgets messages desktop main_window app cli
  CACHE INTERNAL "the program's folders")

# sundra_allowed_folders(target dir folder...): the files of dir include headers of
# their own folder and of the folders listed, nothing else of the program's.
function(sundra_allowed_folders target dir)
  file(RELATIVE_PATH _own "${PROJECT_SOURCE_DIR}" "${dir}")
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.h" "${dir}/*.cpp")
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_ladder.stamp")
  add_custom_command(
    OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} -DSTAMP=${_stamp} "-DFILES=${_sources}" "-DOWN=${_own}"
            "-DALLOWED=${ARGN}" "-DFOLDERS=${SUNDRA_FOLDERS}"
            -P "${PROJECT_SOURCE_DIR}/cmake/LadderScan.cmake"
    DEPENDS ${_sources} "${PROJECT_SOURCE_DIR}/cmake/LadderScan.cmake"
    COMMENT "Checking which folders ${target} includes"
    VERBATIM)
  add_custom_target(${target}_ladder ALL DEPENDS "${_stamp}")
  add_dependencies(${target} ${target}_ladder)
endfunction()
