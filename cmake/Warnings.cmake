# Warnings are errors in the project's own code, never in what it includes.
# E2S_WERROR turns that off for a build with another compiler, whose new
# warnings should not stop it; the project's own scripts set it on.
option(E2S_WERROR "Treat the project's compiler warnings as errors" ON)

function(e2s_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /utf-8 $<$<BOOL:${E2S_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                                                 -Wsign-conversion $<$<BOOL:${E2S_WERROR}>:-Werror>)
        # GCC 12 at -O3 warns of an overlap in std::string's own copy when a
        # literal is put before a temporary string ("." + s): a false warning
        # in libstdc++'s inlined code, not in ours. It stays a warning there.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
           AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-error=restrict>)
        endif()
    endif()
endfunction()
