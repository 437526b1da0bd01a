# Checking builds, each in a build directory of its own:
#   -DQUELFA_SANITIZE=address,undefined   AddressSanitizer (and leak checks) on
#                                          everything, UndefinedBehaviorSanitizer
#                                          on our own code
#   -DQUELFA_SANITIZE=thread               ThreadSanitizer on everything, JUCE included
#   -DQUELFA_FUZZ=ON                       libFuzzer targets (clang; combine with address)

set(QUELFA_SANITIZE "" CACHE STRING "Sanitizers: address,undefined or thread")
option(QUELFA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

# Our own targets link this; JUCE's library does not.
add_library(quelfa_own_code_checks INTERFACE)

if(QUELFA_SANITIZE)
    string(REPLACE "," ";" sanitizers "${QUELFA_SANITIZE}")

    foreach(sanitizer IN LISTS sanitizers)
        if(NOT sanitizer MATCHES "^(address|undefined|thread)$")
            message(FATAL_ERROR "QUELFA_SANITIZE: unknown sanitizer '${sanitizer}'")
        endif()
    endforeach()

    if("thread" IN_LIST sanitizers AND "address" IN_LIST sanitizers)
        message(FATAL_ERROR "QUELFA_SANITIZE: thread cannot be combined with address")
    endif()

    # Readable stacks at little cost.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options(-fno-omit-frame-pointer -gline-tables-only)
    else()
        add_compile_options(-fno-omit-frame-pointer -g1)
    endif()

    if("address" IN_LIST sanitizers)
        add_compile_options(-fsanitize=address)
        add_link_options(-fsanitize=address)
    endif()

    # ThreadSanitizer sees a race only when both sides are instrumented, and
    # JUCE's message thread, timers and listeners are one side of ours.
    if("thread" IN_LIST sanitizers)
        add_compile_options(-fsanitize=thread)
        add_link_options(-fsanitize=thread)
    endif()

    # JUCE has benign undefined behaviour of its own (signed overflow in its
    # string hashes), so the checks stop at our code; any finding fails.
    if("undefined" IN_LIST sanitizers)
        target_compile_options(quelfa_own_code_checks INTERFACE
            -fsanitize=undefined -fno-sanitize-recover=undefined)
        add_link_options(-fsanitize=undefined)
    endif()
endif()

if(QUELFA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QUELFA_FUZZ needs clang (libFuzzer)")
    endif()
    # Coverage for JUCE too: the state and preset parsers are JUCE's XML code.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The sanitizer runtimes live in the executable that loads the module; JUCE
# links the module with --no-undefined.
function(quelfa_allow_sanitizer_runtime_from_host target)
    if(QUELFA_SANITIZE OR QUELFA_FUZZ)
        target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
endfunction()
