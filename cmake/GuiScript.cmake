# The GUI script build: a manifest (see GuiManifest.cmake) is joined into one script with a line marker
# before each file, its assets are staged in one folder, and the script is compiled there with sqc, so that
# `embed "<name>"` finds each asset under its manifest name.
include(${CMAKE_CURRENT_LIST_DIR}/GuiManifest.cmake)

# hqz_gui_script(<name> MANIFEST <file>)
# Makes the custom target <name> and sets the target property GUI_STREAM to the compiled stream. Every
# script, manifest and asset is a dependency; adding an entry to a manifest re-runs the configuration.
function(hqz_gui_script name)
  cmake_parse_arguments(ARG "" "MANIFEST" "" ${ARGN})
  get_filename_component(manifest "${ARG_MANIFEST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(scripts "")
  set(manifests "")
  set(assets "")
  hqz_read_gui_manifest("${manifest}" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}" scripts manifests assets)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifests})

  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${name}_assets)
  file(MAKE_DIRECTORY ${stage})
  set(staged "")
  set(asset_targets "")
  foreach(entry IN LISTS assets)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 asset_name)
    list(GET parts 1 asset_path)
    list(LENGTH parts count)
    set(asset_target "")
    if(count GREATER 2)
      list(GET parts 2 asset_target)
    endif()
    set(depends "${asset_path}")
    if(asset_target)
      list(APPEND asset_targets ${asset_target})
      list(APPEND depends ${asset_target})
    endif()
    if(asset_name MATCHES "\\.png$")
      # Pictures are staged in the packed form the editor decodes fastest (tools/picture-pack); the
      # script embeds them under their own name and the picture decoder tells the form by its bytes.
      add_custom_command(OUTPUT ${stage}/${asset_name}
        COMMAND picture-pack "${asset_path}" "${stage}/${asset_name}"
        DEPENDS ${depends} picture-pack
        COMMENT "Packing GUI picture ${asset_name}"
        VERBATIM)
    else()
      add_custom_command(OUTPUT ${stage}/${asset_name}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${asset_path}" "${stage}/${asset_name}"
        DEPENDS ${depends}
        COMMENT "Staging GUI asset ${asset_name}"
        VERBATIM)
    endif()
    list(APPEND staged ${stage}/${asset_name})
  endforeach()

  set(joined ${CMAKE_CURRENT_BINARY_DIR}/${name}.nut)
  set(stream ${CMAKE_CURRENT_BINARY_DIR}/${name}.cnut)
  add_custom_command(OUTPUT ${joined}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DROOT=${CMAKE_SOURCE_DIR} -DBROOT=${CMAKE_BINARY_DIR}
            -DOUT=${joined} -P ${CMAKE_SOURCE_DIR}/cmake/JoinGuiScript.cmake
    DEPENDS ${scripts} ${manifests} ${CMAKE_SOURCE_DIR}/cmake/JoinGuiScript.cmake
            ${CMAKE_SOURCE_DIR}/cmake/GuiManifest.cmake
    COMMENT "Joining GUI script ${name}"
    VERBATIM)
  add_custom_command(OUTPUT ${stream}
    COMMAND sqc ${joined} ${stream}
    WORKING_DIRECTORY ${stage}
    DEPENDS sqc ${joined} ${staged}
    COMMENT "Compiling GUI script ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${stream})
  set_target_properties(${name} PROPERTIES GUI_STREAM ${stream} GUI_JOINED ${joined} GUI_ASSETS_DIR ${stage})
endfunction()

# hqz_embed_gui_script(<target> <gui script name>): embeds the stream as the program's GUI script
# (symbol hqzGuiScript, which createNewToolkitPluginGui runs).
function(hqz_embed_gui_script target name)
  get_target_property(stream ${name} GUI_STREAM)
  hqz_embed(${target} hqzGuiScript ${stream})
  add_dependencies(${target} ${name})
endfunction()
