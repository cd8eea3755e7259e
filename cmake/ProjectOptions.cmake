# Build options of the project's own targets, set by corva_set_project_options on
# each target. Everything here is PRIVATE to the target that asks for it, so that
# warnings and sanitizer flags never reach a consumer; only the language standard
# is passed on (PUBLIC).

# Sanitizer for every target the project compiles, JUCE's modules included, so
# that each sanitizer tree is one build folder of its own:
#   ""        none
#   "address" AddressSanitizer together with UndefinedBehaviorSanitizer; any
#             finding stops the program. Builds with GCC and clang; clang also
#             finds a destructor reaching a local declared after its object
#   "thread"  ThreadSanitizer
# Sanitizers cannot be mixed in one program, hence one option for all of them.
set(CORVA_SANITIZER "" CACHE STRING "Sanitizer for every target of the build: empty, address or thread")
set_property(CACHE CORVA_SANITIZER PROPERTY STRINGS "" address thread)

set(corva_sanitizer_flags "")              # compile and link
set(corva_sanitizer_compile_flags "")      # compile only
set(corva_sanitizer_third_party_flags "")  # compile only, code we do not write
if(CORVA_SANITIZER STREQUAL "address")
    set(corva_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # Optimising JUCE's large module files under both sanitizers takes three to four
    # times as long as compiling them unoptimised (juce_gui_basics: 45 s against 150 s
    # and more), while the tests spend their time in the effect's own code, which keeps
    # the build type's optimisation. JUCE's configuration flags, on the targets that
    # take them, come later on the command line: in a Debug or Release tree they decide.
    set(corva_sanitizer_third_party_flags -O0)
elseif(CORVA_SANITIZER STREQUAL "thread")
    set(corva_sanitizer_flags -fsanitize=thread)
    # ThreadSanitizer does not model stand-alone fences, and GCC warns at every one
    # (the lock-free queues' headers hold many); the warning says nothing new.
    set(corva_sanitizer_compile_flags $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
elseif(NOT CORVA_SANITIZER STREQUAL "")
    message(FATAL_ERROR "CORVA_SANITIZER must be empty, address or thread, not '${CORVA_SANITIZER}'")
endif()

# corva_set_project_options(<target> [JUCE | THIRD_PARTY])
#   Gives <target> the project's compile and link options:
#   (default)    plain C++ (no JUCE): the project's own warnings
#   JUCE         code of ours built on JUCE: JUCE's recommended warnings and
#                configuration flags
#   THIRD_PARTY  code we compile but do not write (JUCE's modules, generated
#                resources): no warnings
#   and, for all of them, the sanitizer of CORVA_SANITIZER.
function(corva_set_project_options target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "JUCE;THIRD_PARTY" "" "")
    if(arg_UNPARSED_ARGUMENTS OR (arg_JUCE AND arg_THIRD_PARTY))
        message(FATAL_ERROR "corva_set_project_options(${target}): unexpected arguments '${ARGN}'")
    endif()

    get_target_property(targetType ${target} TYPE)
    if(targetType STREQUAL "INTERFACE_LIBRARY")
        message(FATAL_ERROR "corva_set_project_options(${target}): an interface library compiles nothing")
    endif()

    target_compile_features(${target} PUBLIC cxx_std_17)

    if(arg_JUCE)
        target_link_libraries(${target} PRIVATE
            juce::juce_recommended_warning_flags
            juce::juce_recommended_config_flags)
    elseif(NOT arg_THIRD_PARTY)
        target_compile_options(${target} PRIVATE
            $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra -Wshadow>)
    endif()

    if(corva_sanitizer_flags)
        target_compile_options(${target} PRIVATE ${corva_sanitizer_flags} ${corva_sanitizer_compile_flags})
        if(arg_THIRD_PARTY)
            target_compile_options(${target} PRIVATE ${corva_sanitizer_third_party_flags})
        endif()
        target_link_options(${target} PRIVATE ${corva_sanitizer_flags})

        # Clang links a sanitizer's runtime into executables only: a shared object
        # leaves the runtime's symbols to the instrumented program that loads it, so
        # it has to be allowed undefined symbols. This comes after, and so overrides,
        # the -Wl,--no-undefined that JUCE gives its plug-in modules on these systems.
        if(targetType MATCHES "^(MODULE|SHARED)_LIBRARY$" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"
           AND CMAKE_SYSTEM_NAME MATCHES "Linux|BSD")
            target_link_options(${target} PRIVATE LINKER:-z,undefs)
        endif()
    endif()
endfunction()
