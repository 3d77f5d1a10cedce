# hqz_embed(<target> <symbol> <file>)
# Embeds <file> into <target> through an assembler .incbin object. Declares, with C linkage:
#   extern const unsigned char <symbol>_start[];
#   extern const unsigned long long <symbol>_size;
# (see common/utils/Embedded.h). The object is rebuilt whenever <file> changes. The symbols are hidden
# so that they never leave the plug-in module.
function(hqz_embed target symbol file)
  get_filename_component(abs ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S)
  file(WRITE ${asm}.in
"    .section .rodata.${symbol},\"a\",@progbits
    .balign 64
    .globl ${symbol}_start
    .hidden ${symbol}_start
    .type ${symbol}_start, @object
${symbol}_start:
    .incbin \"${abs}\"
${symbol}_end:
    .byte 0
    .size ${symbol}_start, . - ${symbol}_start
    .balign 8
    .globl ${symbol}_size
    .hidden ${symbol}_size
    .type ${symbol}_size, @object
${symbol}_size:
    .quad ${symbol}_end - ${symbol}_start
    .size ${symbol}_size, 8
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES LANGUAGE ASM OBJECT_DEPENDS ${abs})
  target_sources(${target} PRIVATE ${asm})
endfunction()
