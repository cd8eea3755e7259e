# Warning and optimisation settings shared by the project's own plain C++ targets
# (the JUCE-based targets use JUCE's recommended flags instead).
add_library(corva_project_options INTERFACE)
add_library(corva::project_options ALIAS corva_project_options)

target_compile_features(corva_project_options INTERFACE cxx_std_17)
target_compile_options(corva_project_options INTERFACE
    -Wall -Wextra -Wshadow
    $<$<CONFIG:Release>:-O3>)

# Sanitizer for the project's own plain C++ targets (configured in a build
# folder of its own, usually with -DBUILD_PLUGIN=OFF so that JUCE is not built):
#   ""        none
#   "address" AddressSanitizer together with UndefinedBehaviorSanitizer; any
#             finding stops the program
#   "thread"  ThreadSanitizer
set(CORVA_SANITIZER "" CACHE STRING "Sanitizer for the project's own targets: empty, address or thread")
set_property(CACHE CORVA_SANITIZER PROPERTY STRINGS "" address thread)

if(CORVA_SANITIZER STREQUAL "address")
    set(corva_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(CORVA_SANITIZER STREQUAL "thread")
    set(corva_sanitizer_flags -fsanitize=thread)
elseif(NOT CORVA_SANITIZER STREQUAL "")
    message(FATAL_ERROR "CORVA_SANITIZER must be empty, address or thread, not '${CORVA_SANITIZER}'")
endif()

if(corva_sanitizer_flags)
    target_compile_options(corva_project_options INTERFACE ${corva_sanitizer_flags})
    target_link_options(corva_project_options INTERFACE ${corva_sanitizer_flags})
endif()
