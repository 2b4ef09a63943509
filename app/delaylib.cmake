# Makes a delay-load import library for one DLL from mingw-w64's ordinary
# import library of it: the functions it names, the same DLL.
#   cmake -DNM=nm -DDLLTOOL=dlltool -DIMPORT_LIB=libx.a -DDLL=x.dll -DOUT=out/libx.a -P delaylib.cmake
execute_process(COMMAND ${NM} --defined-only ${IMPORT_LIB} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
# Every function has its import slot __imp_NAME; data has no code symbol beside it.
string(REGEX MATCHALL "[0-9a-f]+ I __imp_[^\r\n]+" slots "${symbols}")
set(exports)
foreach(slot IN LISTS slots)
    string(REGEX REPLACE "^[0-9a-f]+ I __imp_" "" name "${slot}")
    string(FIND "${symbols}" " T ${name}\n" code)
    if(NOT code EQUAL -1)
        list(APPEND exports "${name}")
    endif()
endforeach()
list(REMOVE_DUPLICATES exports)
list(SORT exports)
if(NOT exports)
    message(FATAL_ERROR "no functions found in ${IMPORT_LIB}")
endif()
list(JOIN exports "\n" lines)
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${OUT}.def "LIBRARY \"${DLL}\"\nEXPORTS\n${lines}\n")
execute_process(COMMAND ${DLLTOOL} --input-def ${OUT}.def --dllname ${DLL} --output-delaylib ${OUT}
                COMMAND_ERROR_IS_FATAL ANY)
