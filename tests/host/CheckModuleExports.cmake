# Fails unless the module's dynamic symbol table defines exactly the VST3 entry points.
# Usage: cmake -DNM=<nm> -DMODULE=<module.so> -DEXPECTED=a,b,c -P CheckModuleExports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${MODULE}: ${errors}")
endif()

# Each line is "<address> <kind> <name>".
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")

foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    list(APPEND exported "${name}")
endforeach()

list(SORT exported)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)

if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "The module exports [${exported}], expected exactly [${expected}]")
endif()
