# Compiler and linker settings shared by every target of the project.

set(JOY_SANITIZE_FLAGS "")
if(JOY_SANITIZE)
    set(JOY_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${JOY_SANITIZE_FLAGS})
    add_link_options(${JOY_SANITIZE_FLAGS})
endif()
if(JOY_THREAD_CHECKS)
    set(JOY_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
    add_compile_options(${JOY_SANITIZE_FLAGS})
    add_link_options(${JOY_SANITIZE_FLAGS})
endif()
if(JOY_FUZZ)
    set(JOY_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${JOY_SANITIZE_FLAGS} -fsanitize=fuzzer-no-link)
    add_link_options(${JOY_SANITIZE_FLAGS})
endif()

if(WIN32)
    # Only system DLLs may be imported: the runtime libraries are linked in.
    add_link_options(-static -static-libgcc -static-libstdc++)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(JOY_DLL_SECURITY_FLAGS -Wl,--nxcompat -Wl,--dynamicbase -Wl,--high-entropy-va)
    else()
        set(JOY_DLL_SECURITY_FLAGS -Wl,--nxcompat -Wl,--dynamicbase)
    endif()
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

if(WIN32)
    find_program(JOY_OBJCOPY NAMES ${JOY_MINGW_TRIPLE}-objcopy REQUIRED)
endif()

# A Windows program or DLL keeps its debug information in a file beside it, NAME.debug, and
# links to it by name and CRC, as the released DLLs do: Wine reads every section of a file
# it loads, the debug sections too, and they are most of each file's bytes (they made each
# load of a DLL in the tests cost twice the time). gdb and winedbg follow the link.
function(joy_split_debug_information target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${JOY_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${JOY_OBJCOPY} --strip-debug --remove-section=.gnu_debuglink
                --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()

function(joy_defaults target)
    # Our code builds without a warning on every preset, and any new one fails the build.
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Werror>")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    if(WIN32)
        joy_version_resource(${target})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
            joy_split_debug_information(${target})
        endif()
    endif()
endfunction()

# The framework and the plug-in: with JOY_THREAD_CHECKS the lock rules written into their
# code (platform/thread_annotations.h) are checked too. Tests use the tables single-threaded,
# without their locks, and are not held to the rules.
function(joy_core_defaults target)
    joy_defaults(${target})
    if(JOY_THREAD_CHECKS)
        target_compile_options(${target} PRIVATE -Wthread-safety)
    endif()
endfunction()

# Registers a GoogleTest program with CTest. Natively each test case is its own CTest
# entry; under Wine one entry runs the whole program, since every start of a Windows
# program costs most of a second (and more under the 32-bit build's emulation).
function(joy_add_gtest_program target)
    joy_defaults(${target})
    target_link_libraries(${target} PRIVATE gmock gtest_main)
    if(NOT WIN32)
        include(GoogleTest)
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    else()
        add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    endif()
endfunction()

# Every Windows program and DLL of the build lands in one folder, so that test programs,
# the stand-in host, the plug-in DLLs and the stand-in winmm.dll find each other there.
if(WIN32)
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
