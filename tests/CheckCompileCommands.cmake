# Checks the build's compile database (CMAKE_EXPORT_COMPILE_COMMANDS):
#   cmake -DCOMPILE_COMMANDS=<compile_commands.json> -DFORBIDDEN=<folder>
#         -DREQUIRED=<source> -P CheckCompileCommands.cmake
# Fails when any compile command names FORBIDDEN (as a source or an include path),
# or when no command compiles REQUIRED.
foreach(variable COMPILE_COMMANDS FORBIDDEN REQUIRED)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

file(READ "${COMPILE_COMMANDS}" database)

string(FIND "${database}" "${FORBIDDEN}" forbiddenAt)
if(NOT forbiddenAt EQUAL -1)
    string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" forbiddenPattern "${FORBIDDEN}")
    file(STRINGS "${COMPILE_COMMANDS}" offending REGEX "${forbiddenPattern}")
    list(LENGTH offending numOffending)
    list(SUBLIST offending 0 3 firstOffending)
    list(JOIN firstOffending "\n" firstOffending)
    message(FATAL_ERROR "${numOffending} lines of ${COMPILE_COMMANDS} name ${FORBIDDEN}, the first:\n${firstOffending}")
endif()

string(FIND "${database}" "\"file\": \"${REQUIRED}\"" requiredAt)
if(requiredAt EQUAL -1)
    message(FATAL_ERROR "No compile command compiles ${REQUIRED}")
endif()
