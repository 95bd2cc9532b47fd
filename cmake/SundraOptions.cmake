# One INTERFACE target carries the language level, the warnings and the Qt hygiene
# defines; every target of the project links it.
add_library(sundra_options INTERFACE)
target_compile_features(sundra_options INTERFACE cxx_std_20)
target_compile_options(sundra_options INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
  # Requests are aggregates filled in by name; every member has its default, so a
  # member left out is meant (GCC 12 warns even for designated initializers).
  -Wno-missing-field-initializers)
# The version as the program shows it (About, --version, the software centres):
# major.minor, the minor at least two digits ("1.00"), from project()'s version alone.
if(PROJECT_VERSION_MINOR LESS 10)
  set(SUNDRA_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.0${PROJECT_VERSION_MINOR}")
else()
  set(SUNDRA_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
endif()

target_compile_definitions(sundra_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  QT_STRICT_ITERATORS
  QT_NO_FOREACH
  SUNDRA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  SUNDRA_VERSION_MINOR=${PROJECT_VERSION_MINOR})
target_include_directories(sundra_options INTERFACE "${PROJECT_SOURCE_DIR}")

if(SUNDRA_WERROR)
  target_compile_options(sundra_options INTERFACE -Werror)
endif()

if(SUNDRA_SANITIZE)
  target_compile_options(sundra_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(sundra_options INTERFACE -fsanitize=address,undefined)
endif()
