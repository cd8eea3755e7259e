# corva_add_juce_library(<name> [MODULES <module>...] [DEFINITIONS <definition>...]
#                        [COMPILE_OPTIONS <option>...])
#   Compiles JUCE's modules once into the static library <name> (alias corva::<name>
#   without its "corva_" prefix). It re-exports the modules' include paths and
#   definitions, so that linking it is all a consumer needs.
#   MODULES          modules beyond the ones every JUCE part of the project uses
#   DEFINITIONS      module settings beyond the common ones, PUBLIC like them
#   COMPILE_OPTIONS  build options in place of JUCE's recommended configuration flags
#   It is built only when something links it.
function(corva_add_juce_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "MODULES;DEFINITIONS;COMPILE_OPTIONS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "corva_add_juce_library(${name}): unexpected arguments '${arg_UNPARSED_ARGUMENTS}'")
    endif()

    add_library(${name} STATIC EXCLUDE_FROM_ALL)
    string(REGEX REPLACE "^corva_" "" aliasName "${name}")
    add_library(corva::${aliasName} ALIAS ${name})

    target_link_libraries(${name} PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_processors
        juce::juce_core
        juce::juce_data_structures
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        ${arg_MODULES})

    # Debian's JUCE uses the system libpng and libjpeg; a static library has to carry
    # them so that they come after it on every consumer's link line.
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(${name} PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()

    target_compile_definitions(${name}
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_STRICT_REFCOUNTEDPOINTER=1
            ${arg_DEFINITIONS}
        INTERFACE
            $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)

    target_include_directories(${name}
        INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)

    corva_set_project_options(${name} THIRD_PARTY)
    if(arg_COMPILE_OPTIONS)
        target_compile_options(${name} PRIVATE ${arg_COMPILE_OPTIONS})
    else()
        target_link_libraries(${name} PRIVATE juce::juce_recommended_config_flags)
    endif()
endfunction()

# The JUCE modules of the processor, the editor and the VST3 target.
corva_add_juce_library(corva_juce
    DEFINITIONS
        JUCE_VST3_CAN_REPLACE_VST2=0)
