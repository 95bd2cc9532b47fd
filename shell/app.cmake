# The application object and the executable (included from shell/CMakeLists.txt).
add_library(sundra_app STATIC
  app.cpp app.h
  single_instance.cpp single_instance.h)
target_link_libraries(sundra_app PUBLIC sundra_options sundra_main_window sundra_prefs Qt6::Widgets Qt6::Network)

add_executable(sundra main.cpp)
target_link_libraries(sundra PRIVATE sundra_options sundra_app)
if(TARGET sundra_resources)
  add_dependencies(sundra sundra_resources)
endif()
install(TARGETS sundra RUNTIME DESTINATION bin)

# Desktop integration: the launcher entry (documents arrive as %F arguments) and the
# application icon in the icon theme.
install(FILES sundra.desktop DESTINATION share/applications)
install(FILES "${SUNDRA_RESOURCES_DIR}/App48.png" DESTINATION share/icons/hicolor/48x48/apps RENAME sundra.png)
install(FILES "${SUNDRA_RESOURCES_DIR}/sundra.png" DESTINATION share/icons/hicolor/256x256/apps)
