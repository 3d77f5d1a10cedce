# Fails when a file of a lower folder includes a header of a folder above it.
# Run as: cmake -DHQZ_ROOT=<source root> -P CheckLayers.cmake

# <lower folder>|<folders it must not include, separated by ','>
set(rules
  "common/utils|vlib/,common/dsp/,dsp/,platform/,script_engine/,toolkit_multiwindow/,products/,resources/,tools/"
  "vlib|common/dsp/,dsp/,platform/,script_engine/,toolkit_multiwindow/,products/,resources/,tools/"
  "common/dsp|dsp/,script_engine/,toolkit_multiwindow/,products/,resources/,tools/"
  "dsp|script_engine/,toolkit_multiwindow/,products/,resources/,tools/"
  "toolkit_multiwindow|products/,resources/,tools/"
)

set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  string(REPLACE "," ";" forbidden "${forbidden}")
  file(GLOB_RECURSE files "${HQZ_ROOT}/${folder}/*.h" "${HQZ_ROOT}/${folder}/*.cpp")
  foreach(path IN LISTS files)
    file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      foreach(prefix IN LISTS forbidden)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          file(RELATIVE_PATH shown "${HQZ_ROOT}" "${path}")
          list(APPEND faults "${shown} includes ${header}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "lower folders include higher ones:\n  ${text}")
endif()
message(STATUS "layering: one-way")
