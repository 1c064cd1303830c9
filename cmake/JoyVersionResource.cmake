# Every Windows program and DLL of the project carries a VERSIONINFO resource with the
# project's version (project(VERSION) in the top CMakeLists.txt), its own description and
# its file name, so that a file found on a user's machine says what it is and which release
# it came from. The plug-in's own Plugin_Version property is the host's contract and stays
# as it is; this version numbers our releases.

set(JOY_COMPANY "Pellmoor Inc.")
set(JOY_PRODUCT "Joystick plug-in")
set(JOY_COPYRIGHT_YEAR 2026)
set(JOY_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_resource.rc.in)

# The description is the target's JOY_DESCRIPTION property, set where the target is made
# (it is read when the build files are generated, so it may be set after this call).
function(joy_version_resource target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(JOY_RC_FILE_TYPE VFT_DLL)
    elseif(type STREQUAL "EXECUTABLE")
        set(JOY_RC_FILE_TYPE VFT_APP)
    else()
        return()
    endif()
    set(description "$<TARGET_PROPERTY:${target},JOY_DESCRIPTION>")
    set(JOY_RC_DESCRIPTION "$<IF:$<BOOL:${description}>,${description},${JOY_PRODUCT}: ${target}>")
    set(JOY_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
    set(JOY_RC_INTERNAL_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
    file(READ ${JOY_VERSION_RESOURCE_TEMPLATE} template)
    string(CONFIGURE "${template}" content @ONLY)
    set(resource ${CMAKE_CURRENT_BINARY_DIR}/version_resources/${target}.rc)
    file(GENERATE OUTPUT ${resource} CONTENT "${content}")
    target_sources(${target} PRIVATE ${resource})
endfunction()
