# The JUCE modules, compiled once into one static library that the processor, the
# editor and the VST3 target link. It re-exports the modules' include paths and
# definitions so that linking it is all a consumer needs.
add_library(corva_juce STATIC EXCLUDE_FROM_ALL)
add_library(corva::juce ALIAS corva_juce)

target_link_libraries(corva_juce
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_processors
        juce::juce_core
        juce::juce_data_structures
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
    PUBLIC
        juce::juce_recommended_config_flags)

# Debian's JUCE uses the system libpng and libjpeg; a static library has to carry
# them so that they come after it on every consumer's link line.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(corva_juce PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_compile_definitions(corva_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    INTERFACE
        $<TARGET_PROPERTY:corva_juce,COMPILE_DEFINITIONS>)

target_include_directories(corva_juce
    INTERFACE $<TARGET_PROPERTY:corva_juce,INCLUDE_DIRECTORIES>)

set_target_properties(corva_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Our own JUCE-based targets: JUCE's recommended warnings on top of the modules.
add_library(corva_juce_options INTERFACE)
add_library(corva::juce_options ALIAS corva_juce_options)
target_link_libraries(corva_juce_options INTERFACE
    corva::juce
    juce::juce_recommended_warning_flags)
