# engine/ and text/ must run without a window: they may use the standard library
# and QtCore only. This check fails the build when a file there includes a header
# from QtGui or QtWidgets (or any GUI class header by name).
function(sundra_require_core_only target dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp")
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_core_only.stamp")
  add_custom_command(
    OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} -DSTAMP=${_stamp} "-DFILES=${_sources}"
            -P "${PROJECT_SOURCE_DIR}/cmake/CoreOnlyScan.cmake"
    DEPENDS ${_sources} "${PROJECT_SOURCE_DIR}/cmake/CoreOnlyScan.cmake"
    COMMENT "Checking that ${target} includes no GUI headers"
    VERBATIM)
  add_custom_target(${target}_core_only ALL DEPENDS "${_stamp}")
  add_dependencies(${target} ${target}_core_only)
  # The link side of the same rule.
  get_target_property(_libs ${target} LINK_LIBRARIES)
  foreach(_lib IN LISTS _libs)
    if(_lib MATCHES "Qt6?::(Gui|Widgets|Multimedia|TextToSpeech|DBus)")
      message(FATAL_ERROR "${target} must link only QtCore, not ${_lib}")
    endif()
  endforeach()
endfunction()
