# Parts of the program that must run without a window may use the standard library
# and QtCore only. These checks fail the build when such a file includes a header
# from QtGui or QtWidgets (or any GUI class header by name), or when such a target
# links a GUI module.

function(_sundra_scan_core_only target name)
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}_core_only.stamp")
  add_custom_command(
    OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} -DSTAMP=${_stamp} "-DFILES=${ARGN}"
            -P "${PROJECT_SOURCE_DIR}/cmake/CoreOnlyScan.cmake"
    DEPENDS ${ARGN} "${PROJECT_SOURCE_DIR}/cmake/CoreOnlyScan.cmake"
    COMMENT "Checking that ${name} includes no GUI headers"
    VERBATIM)
  add_custom_target(${name}_core_only ALL DEPENDS "${_stamp}")
  add_dependencies(${target} ${name}_core_only)
endfunction()

# sundra_require_core_only(target dir): every source of the folder, and the target's links.
function(sundra_require_core_only target dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp")
  _sundra_scan_core_only(${target} ${target} ${_sources})
  get_target_property(_libs ${target} LINK_LIBRARIES)
  foreach(_lib IN LISTS _libs)
    if(_lib MATCHES "Qt6?::(Gui|Widgets|Multimedia|TextToSpeech|DBus)")
      message(FATAL_ERROR "${target} must link only QtCore, not ${_lib}")
    endif()
  endforeach()
endfunction()

# sundra_require_core_only_files(target name file...): only these files of a target
# that itself may use the GUI (a file reader inside the messages folder, say).
function(sundra_require_core_only_files target name)
  set(_files "")
  foreach(_f IN LISTS ARGN)
    list(APPEND _files "${CMAKE_CURRENT_SOURCE_DIR}/${_f}")
  endforeach()
  _sundra_scan_core_only(${target} ${name} ${_files})
endfunction()
