# Mends faults inside the JUCE framework without touching the installed framework:
# every target compiles a copy of its modules, patched by the files in
# cmake/juce-patches/.

# corva_use_patched_juce_modules(PATCHES <patch>...)
#   Copies JUCE's module tree (JUCE_MODULES_DIR, named by JUCE's CMake package) to
#   <build>/juce/modules, applies each patch in the given order (a unified diff
#   relative to the modules folder, as "patch -p1" reads it) and makes JUCE's module
#   targets name the copy instead of the installed tree, so that no target compiles
#   an unpatched source nor finds an unpatched header.
#   Call it in the folder that called find_package(JUCE), before anything links a
#   JUCE module. A patch that no longer applies stops the configure step.
#   Sets CORVA_PATCHED_JUCE_MODULES_DIR to the copy's folder.
#   The copy is made again only when the installed tree (its file names and times)
#   or a patch changed, and then only the files that differ are rewritten, so that
#   the next build recompiles just what the change touches.
function(corva_use_patched_juce_modules)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "PATCHES")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_PATCHES)
        message(FATAL_ERROR "corva_use_patched_juce_modules: expected PATCHES <patch>..., got '${ARGN}'")
    endif()

    set(source "${JUCE_MODULES_DIR}")
    if(NOT source OR NOT IS_DIRECTORY "${source}")
        message(FATAL_ERROR "corva_use_patched_juce_modules: JUCE's modules folder '${source}' does not exist; call it after find_package(JUCE)")
    endif()

    set(patches "")
    foreach(patch IN LISTS arg_PATCHES)
        get_filename_component(patch "${patch}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        if(NOT EXISTS "${patch}")
            message(FATAL_ERROR "corva_use_patched_juce_modules: no patch file '${patch}'")
        endif()
        list(APPEND patches "${patch}")
    endforeach()

    # Editing a patch configures again, which brings it into the copy.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

    set(root "${PROJECT_BINARY_DIR}/juce")
    set(copy "${root}/modules")
    set(stamp "${root}/modules.stamp")

    file(GLOB_RECURSE sourceFiles LIST_DIRECTORIES FALSE RELATIVE "${source}" "${source}/*")
    set(fingerprint "${source}\n")
    foreach(file IN LISTS sourceFiles)
        file(TIMESTAMP "${source}/${file}" time "%s" UTC)
        string(APPEND fingerprint "${file} ${time}\n")
    endforeach()
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" hash)
        string(APPEND fingerprint "${patch} ${hash}\n")
    endforeach()
    string(SHA256 fingerprint "${fingerprint}")

    set(madeFingerprint "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" madeFingerprint)
        string(STRIP "${madeFingerprint}" madeFingerprint)
    endif()

    if(NOT madeFingerprint STREQUAL fingerprint OR NOT IS_DIRECTORY "${copy}")
        _corva_make_patched_juce_copy("${source}" "${copy}" "${patches}")
        file(WRITE "${stamp}" "${fingerprint}\n")
    endif()

    _corva_point_juce_targets_at("${source}" "${copy}")
    set(CORVA_PATCHED_JUCE_MODULES_DIR "${copy}" PARENT_SCOPE)
endfunction()

# Copies source to a staging folder, applies the patches there and brings the result
# into copy, rewriting only files that differ.
function(_corva_make_patched_juce_copy source copy patches)
    find_program(CORVA_PATCH_PROGRAM patch)
    if(NOT CORVA_PATCH_PROGRAM)
        message(FATAL_ERROR "The program 'patch' is needed to mend JUCE's modules (Debian package 'patch')")
    endif()

    message(STATUS "Copying JUCE's modules from ${source} and applying the project's patches")

    set(staging "${copy}.staging")
    file(REMOVE_RECURSE "${staging}")
    file(MAKE_DIRECTORY "${staging}")
    file(COPY "${source}/" DESTINATION "${staging}")

    foreach(patch IN LISTS patches)
        # No fuzz: a patch whose context has changed at all must be looked at again.
        execute_process(
            COMMAND "${CORVA_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0
                    --no-backup-if-mismatch --reject-file=- --input=${patch}
            WORKING_DIRECTORY "${staging}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)

        if(NOT result EQUAL 0)
            file(REMOVE_RECURSE "${staging}")
            message(FATAL_ERROR
                "The JUCE patch\n  ${patch}\nno longer applies to the modules in ${source}:\n${output}\n"
                "This JUCE is not the one the patch was made for. Look whether the fault that the "
                "patch describes is still there: update the patch if it is, remove it if it is not.")
        endif()
    endforeach()

    if(NOT IS_DIRECTORY "${copy}")
        file(RENAME "${staging}" "${copy}")
        return()
    endif()

    file(GLOB_RECURSE stagedFiles LIST_DIRECTORIES FALSE RELATIVE "${staging}" "${staging}/*")
    file(GLOB_RECURSE copiedFiles LIST_DIRECTORIES FALSE RELATIVE "${copy}" "${copy}/*")

    foreach(file IN LISTS stagedFiles)
        get_filename_component(folder "${copy}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        # A rewritten file gets a new time, so the build sees it changed, even where a
        # patch was taken out and the file is older than what was built from it.
        file(COPY_FILE "${staging}/${file}" "${copy}/${file}" ONLY_IF_DIFFERENT)
    endforeach()

    if(stagedFiles)
        list(REMOVE_ITEM copiedFiles ${stagedFiles})
    endif()
    foreach(file IN LISTS copiedFiles)
        file(REMOVE "${copy}/${file}")
    endforeach()

    file(REMOVE_RECURSE "${staging}")
endfunction()

# Rewrites every path below source to the same path below copy in the properties of
# the targets that JUCE's CMake package made in this folder (its modules, the plug-in
# format wrappers, the SDK header targets), and checks that the VST3 wrapper's
# sources and the audio processors' headers then come from the copy.
function(_corva_point_juce_targets_at source copy)
    set(properties
        INTERFACE_SOURCES
        INTERFACE_INCLUDE_DIRECTORIES
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
        INTERFACE_COMPILE_DEFINITIONS
        INTERFACE_COMPILE_OPTIONS
        INTERFACE_LINK_DIRECTORIES
        INTERFACE_LINK_LIBRARIES
        INTERFACE_LINK_OPTIONS
        INTERFACE_JUCE_MODULE_PATH
        INTERFACE_JUCE_MODULE_SOURCES
        INTERFACE_JUCE_MODULE_HEADERS)

    get_property(targets DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    set(numChanged 0)

    foreach(target IN LISTS targets)
        foreach(property IN LISTS properties)
            get_property(value TARGET ${target} PROPERTY ${property})
            string(FIND "${value}" "${source}" found)

            if(NOT found EQUAL -1)
                string(REPLACE "${source}" "${copy}" value "${value}")
                set_property(TARGET ${target} PROPERTY ${property} "${value}")
                math(EXPR numChanged "${numChanged} + 1")
            endif()
        endforeach()
    endforeach()

    # JUCE's package names its modules' folder in these properties; if a later version
    # names it elsewhere, the copy would silently go unused.
    get_property(pluginClientSources TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES)
    get_property(processorsIncludes TARGET juce_audio_processors PROPERTY INTERFACE_INCLUDE_DIRECTORIES)
    string(FIND "${pluginClientSources}" "${copy}/" clientFound)
    string(FIND "${processorsIncludes}" "${copy}" processorsFound)

    if(numChanged EQUAL 0 OR clientFound EQUAL -1 OR processorsFound EQUAL -1)
        message(FATAL_ERROR "JUCE's CMake package no longer names its modules the way "
            "corva_use_patched_juce_modules expects, so the patched copy in ${copy} would not be "
            "compiled: look at how the package adds its modules")
    endif()
endfunction()
