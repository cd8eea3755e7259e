# Warning and optimisation settings shared by the project's own plain C++ targets
# (the JUCE-based targets use JUCE's recommended flags instead).
add_library(corva_project_options INTERFACE)
add_library(corva::project_options ALIAS corva_project_options)

target_compile_features(corva_project_options INTERFACE cxx_std_17)
target_compile_options(corva_project_options INTERFACE
    -Wall -Wextra -Wshadow
    $<$<CONFIG:Release>:-O3>)

# ThreadSanitizer build of the tests that exercise threads (configured separately).
if(CORVA_TSAN)
    target_compile_options(corva_project_options INTERFACE -fsanitize=thread -g)
    target_link_options(corva_project_options INTERFACE -fsanitize=thread)
endif()
