# cmake -DMANIFEST=<file> -DROOT=<repo root> -DBROOT=<build root> -DOUT=<joined script> -P JoinGuiScript.cmake
# Joins the scripts of a manifest into one compilation unit, each after a line marker naming its file
# (relative to the repository root) so that errors report the original file and line.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/GuiManifest.cmake)
set(scripts "")
set(manifests "")
set(assets "")
hqz_read_gui_manifest("${MANIFEST}" "${ROOT}" "${BROOT}" scripts manifests assets)
set(text "")
foreach(path IN LISTS scripts)
  file(RELATIVE_PATH name "${ROOT}" "${path}")
  file(READ "${path}" content)
  string(APPEND text "#line 1 \"${name}\"\n${content}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
