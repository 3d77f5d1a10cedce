# Reading GUI script manifests (shared by GuiScript.cmake at configure time and JoinGuiScript.cmake at
# build time).
#
# A manifest lists, one entry a line, what goes into a GUI script stream, in order:
#   script <path>             a script file, joined in place
#   include <path>            another manifest, read in place
#   asset <name> <path>       a file the scripts embed as `embed "<name>"`
#   generated <name> <path> <target>
#                             the same for a file the build makes: <path> is relative to the build folder
#                             and <target> is the custom target that makes it
# Paths are relative to the repository root unless absolute. Empty lines and lines starting with "#" are
# ignored. The last definition of a root-table name wins, so the order of the entries matters.

# hqz_read_gui_manifest(<manifest> <root> <binary root> <scripts var> <manifests var> <assets var>)
# <assets var> gets triples "name|path|target" (target empty for source files).
function(hqz_read_gui_manifest manifest root broot scripts_var manifests_var assets_var)
  set(scripts "${${scripts_var}}")
  set(manifests "${${manifests_var}}")
  set(assets "${${assets_var}}")
  get_filename_component(manifest "${manifest}" ABSOLUTE BASE_DIR "${root}")
  if(NOT EXISTS "${manifest}")
    message(FATAL_ERROR "GUI script manifest not found: ${manifest}")
  endif()
  list(FIND manifests "${manifest}" seen)
  if(NOT seen EQUAL -1)
    message(FATAL_ERROR "GUI script manifest included twice: ${manifest}")
  endif()
  list(APPEND manifests "${manifest}")
  file(STRINGS "${manifest}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    separate_arguments(words UNIX_COMMAND "${line}")
    list(LENGTH words count)
    list(GET words 0 kind)
    if(kind STREQUAL "script" AND count EQUAL 2)
      list(GET words 1 path)
      get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${root}")
      if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${manifest}:${number}: script not found: ${path}")
      endif()
      list(APPEND scripts "${path}")
    elseif(kind STREQUAL "include" AND count EQUAL 2)
      list(GET words 1 path)
      hqz_read_gui_manifest("${path}" "${root}" "${broot}" scripts manifests assets)
    elseif(kind STREQUAL "asset" AND count EQUAL 3)
      list(GET words 1 name)
      list(GET words 2 path)
      get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${root}")
      list(APPEND assets "${name}|${path}|")
    elseif(kind STREQUAL "generated" AND count EQUAL 4)
      list(GET words 1 name)
      list(GET words 2 path)
      list(GET words 3 target)
      get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${broot}")
      list(APPEND assets "${name}|${path}|${target}")
    else()
      message(FATAL_ERROR "${manifest}:${number}: cannot read \"${line}\"")
    endif()
  endforeach()
  set(${scripts_var} "${scripts}" PARENT_SCOPE)
  set(${manifests_var} "${manifests}" PARENT_SCOPE)
  set(${assets_var} "${assets}" PARENT_SCOPE)
endfunction()
