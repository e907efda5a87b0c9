# Sanitizer builds exist to run the tests: -O1 with line tables only (stack traces keep their
# file and line) compiles in about half the time of the plain build's -O2 -g.
if(BREVANTO_SANITIZE STREQUAL "address" OR BREVANTO_SANITIZE STREQUAL "thread")
    add_compile_options(-O1 -g1)
endif()

if(BREVANTO_SANITIZE STREQUAL "address")
    # GCC's maybe-uninitialized analysis misfires on instrumented standard library code
    # (std::regex, std::function); the plain build keeps the warning.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
        -Wno-maybe-uninitialized)
    add_link_options(-fsanitize=address,undefined)
elseif(BREVANTO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT BREVANTO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "BREVANTO_SANITIZE must be empty, address or thread")
endif()

# A fuzz build (BREVANTO_BUILD_FUZZ) is a clang build throughout: every library is compiled with
# libFuzzer's coverage instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer, so the
# fuzzer sees the edges of the code it drives; only the fuzz executables link libFuzzer itself
# (fuzz/CMakeLists.txt). The standard library's own checks are on too: a read past a string_view's
# end inside a larger buffer is invisible to AddressSanitizer. The assembler sources (the skin's
# data, the version notes) take none of it. Clang's guess at a missing comma between string
# literals misfires on SQL statements written over two lines; the gcc build has no such warning,
# so here it stays a warning.
if(BREVANTO_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "BREVANTO_BUILD_FUZZ needs clang for C and C++ (found "
            "${CMAKE_C_COMPILER_ID} and ${CMAKE_CXX_COMPILER_ID}): configure a new build directory "
            "with CC=clang CXX=clang++, or run scripts/fuzz.sh")
    endif()
    if(NOT BREVANTO_SANITIZE STREQUAL "")
        message(FATAL_ERROR "BREVANTO_BUILD_FUZZ brings its own sanitizers: leave BREVANTO_SANITIZE empty")
    endif()
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-O1;-g1;-fsanitize=fuzzer-no-link,address,undefined;-fno-sanitize-recover=undefined;-fno-omit-frame-pointer;-D_GLIBCXX_ASSERTIONS>")
    add_link_options(-fsanitize=address,undefined)
endif()
