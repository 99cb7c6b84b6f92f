# DevAdo32.dll: linked statically, so that it imports only system DLLs; the
# exports named by the DevAdo32.def made from exports.list alone; a version resource; import libraries
# for mingw (libDevAdo32.dll.a) and for MSVC (DevAdo32.lib).
enable_language(RC)
set(def_file ${DEVADO_DEF_FILE})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win/DevAdo32.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/DevAdo32.rc @ONLY)
target_sources(DevAdo32 PRIVATE ${def_file} ${CMAKE_CURRENT_BINARY_DIR}/DevAdo32.rc)
target_link_options(DevAdo32 PRIVATE -static)
# It imports GetTickCount64 and the fiber-local slots (Fls*), which came with
# Windows Vista: its header names that version, 6.0, as the least it needs.
target_link_options(DevAdo32 PRIVATE -Wl,--major-os-version,6 -Wl,--minor-os-version,0
                    -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0)
# The layers come as archive files, without their targets' system libraries.
target_link_libraries(DevAdo32 PRIVATE ws2_32 secur32 crypt32)
set_target_properties(DevAdo32 PROPERTIES PREFIX "" IMPORT_PREFIX lib IMPORT_SUFFIX .dll.a)

# Hosts link to the decorated names (SendTrans@24) and import the
# undecorated ones (-k). The linker's own import library would name the
# undecorated ones only, so both import libraries come from the dlltools.
find_program(DEVADO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15
                                       llvm-dlltool-14 REQUIRED)
find_program(DEVADO_MINGW_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
set(decorated_def_file ${DEVADO_DECORATED_DEF_FILE})
add_custom_command(TARGET DevAdo32 POST_BUILD
                   COMMAND ${DEVADO_MINGW_DLLTOOL} -k -d ${decorated_def_file}
                           -l $<TARGET_LINKER_FILE:DevAdo32>)
set(msvc_lib ${CMAKE_CURRENT_BINARY_DIR}/DevAdo32.lib)
add_custom_command(OUTPUT ${msvc_lib}
                   COMMAND ${DEVADO_LLVM_DLLTOOL} -m i386 -k -d ${decorated_def_file} -l ${msvc_lib}
                   DEPENDS ${decorated_def_file} ${def_file}
                   COMMENT "Making the import library for MSVC hosts")
add_custom_target(DevAdo32_msvc_lib ALL DEPENDS ${msvc_lib})
set(DEVADO_IMPORT_LIBRARIES ${msvc_lib} CACHE INTERNAL "Import libraries shipped beside the DLL's own")
