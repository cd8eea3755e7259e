# Rewrites BinaryData's generated getNamedResourceOriginalFilename so that a null
# name is answered with null instead of being handed to strcmp.
# Usage: cmake -DGENERATED_FILE=<BinaryData1.cpp> -P MakeLookupNullSafe.cmake
if(NOT GENERATED_FILE)
    message(FATAL_ERROR "GENERATED_FILE is not set")
endif()

file(READ "${GENERATED_FILE}" code)

set(unchecked "if (strcmp (namedResourceList[i], resourceNameUTF8) == 0)")
set(checked "if (resourceNameUTF8 != nullptr && strcmp (namedResourceList[i], resourceNameUTF8) == 0)")

string(FIND "${code}" "${checked}" checkedAt)
if(checkedAt EQUAL -1)
    string(FIND "${code}" "${unchecked}" uncheckedAt)
    if(uncheckedAt EQUAL -1)
        message(FATAL_ERROR "The resource lookup in ${GENERATED_FILE} has an unknown form: "
                            "check that it handles a null name, then update this script")
    endif()
    string(REPLACE "${unchecked}" "${checked}" code "${code}")
    file(WRITE "${GENERATED_FILE}" "${code}")
endif()
