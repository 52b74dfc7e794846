# target_program_resources(<target> NAME <name> TYPE <type> FILE <file> [NAME ... TYPE ... FILE ...])
# Gives an executable its own resource table: the bytes of each file are linked into it
# (.incbin) and listed under the name, upper-cased, and the type. On Windows they become the
# executable's Win32 resources instead (a generated .rc file; type 10 is RCDATA). A file that the
# build makes must lie under the build folder, and its target must be built first (add_dependencies).
function(target_program_resources target)
  set(args ${ARGN})
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(asm "")
  set(decls "")
  set(rows "")
  set(rc "")
  set(index 0)
  set(files "")
  while(args)
    list(POP_FRONT args k1 name k2 type k3 file)
    if(NOT k1 STREQUAL "NAME" OR NOT k2 STREQUAL "TYPE" OR NOT k3 STREQUAL "FILE")
      message(FATAL_ERROR "target_program_resources: expected NAME <n> TYPE <t> FILE <f>")
    endif()
    get_filename_component(file "${file}" ABSOLUTE)
    # A file under the build folder may be made by the build itself (the caller orders it).
    string(FIND "${file}" "${CMAKE_BINARY_DIR}/" in_build)
    if(NOT EXISTS "${file}" AND NOT in_build EQUAL 0)
      message(FATAL_ERROR "Resource file not found: ${file}")
    endif()
    string(TOUPPER "${name}" upper)
    set(sym "${id}_resource_${index}")
    string(APPEND asm "    .section .rodata.${sym},\"a\"\n    .balign 16\n    .globl ${sym}_begin\n"
                      "    .hidden ${sym}_begin\n${sym}_begin:\n    .incbin \"${file}\"\n"
                      "    .globl ${sym}_end\n    .hidden ${sym}_end\n${sym}_end:\n")
    string(APPEND decls "extern \"C\" const unsigned char ${sym}_begin[], ${sym}_end[];\n")
    string(APPEND rows "    {\"${upper}\", ${type}, ${sym}_begin, ${sym}_end},\n")
    # Quoted, as a name may start with a digit; a number type is the system's resource type.
    string(APPEND rc "\"${upper}\" ${type} \"${file}\"\n")
    list(APPEND files "${file}")
    math(EXPR index "${index} + 1")
  endwhile()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/resources_${id}")
  if(WIN32)
    file(WRITE "${dir}/resources.rc" "${rc}")
    set_source_files_properties("${dir}/resources.rc" PROPERTIES OBJECT_DEPENDS "${files}")
    target_sources(${target} PRIVATE "${dir}/resources.rc")
    return()
  endif()
  file(WRITE "${dir}/resources.S" "${asm}    .section .note.GNU-stack,\"\",@progbits\n")
  file(WRITE "${dir}/resources.cpp"
       "#include \"Resources.h\"\n${decls}namespace platform {\n"
       "const ProgramResource kProgramResources[] = {\n${rows}    {nullptr, 0, nullptr, nullptr}};\n}\n")
  set_source_files_properties("${dir}/resources.S" PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} PRIVATE "${dir}/resources.S" "${dir}/resources.cpp")
endfunction()
