# The compiler flags of every build of the tree: the native build (the
# top-level CMakeLists.txt) and the WebAssembly build (web/wasm) include this
# file before they add the rooms, so that every room is compiled with the same
# warnings and the same floating-point rules.

# Warnings: the same set with GCC, clang and emscripten's clang. clang's
# -Wconversion takes in sign conversions, which GCC's leaves out.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion)
# Every floating-point operation rounds on its own, as IEEE arithmetic does:
# the number texts are exact only when no multiplication and addition are
# fused behind the code's back (GCC fuses them by default where the target
# has FMA instructions).
add_compile_options(-ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-sign-conversion)
endif()
option(CONVERTERS_WERROR "Treat compiler warnings as errors (on in CI)" OFF)
if(CONVERTERS_WERROR)
  add_compile_options(-Werror)
endif()

# The address and undefined-behaviour sanitizers, as the sanitizer build
# (CONVERTERS_SANITIZE) and the fuzz targets (fuzz/CMakeLists.txt) use them:
# any report of undefined behaviour ends the run.
set(CONVERTERS_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
set(CONVERTERS_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
# libFuzzer's coverage instrumentation, for the code a fuzz target runs, and
# its driver (main), for the target itself.
set(CONVERTERS_FUZZ_INSTRUMENT_FLAGS -fsanitize=fuzzer-no-link)
set(CONVERTERS_FUZZ_TARGET_FLAGS -fsanitize=fuzzer)
set(CONVERTERS_FUZZ_TARGET_LINK_FLAGS -fsanitize=fuzzer,address,undefined)

option(CONVERTERS_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
if(CONVERTERS_SANITIZE)
  add_compile_options(${CONVERTERS_SANITIZER_FLAGS})
  # With the sanitizers' checks in the code, GCC 12's object-size analysis
  # reports bounds no path has (vector resizes in the tests); the sanitizers
  # check those accesses themselves at run time.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-stringop-overflow -Wno-array-bounds)
  endif()
  add_link_options(${CONVERTERS_SANITIZER_LINK_FLAGS})
endif()
