# cmake -DBUNDLE=<path to .vst3 folder> -P InstallBundle.cmake
# Copies a VST 3 bundle into the user's VST 3 folder ($HOME/.vst3), replacing an older copy.
if(NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "no bundle at '${BUNDLE}'")
endif()
if(NOT DEFINED ENV{HOME})
  message(FATAL_ERROR "HOME is not set")
endif()
get_filename_component(name "${BUNDLE}" NAME)
set(destination "$ENV{HOME}/.vst3")
file(REMOVE_RECURSE "${destination}/${name}")
file(MAKE_DIRECTORY "${destination}")
file(COPY "${BUNDLE}" DESTINATION "${destination}")
message(STATUS "installed ${destination}/${name}")
