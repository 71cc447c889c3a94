# One INTERFACE target carries the warnings and flags that every target uses.
add_library(tarvox_flags INTERFACE)
target_compile_options(tarvox_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
  -Wformat=2 -Wimplicit-fallthrough)
target_compile_definitions(tarvox_flags INTERFACE
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(TARVOX_WERROR)
  target_compile_options(tarvox_flags INTERFACE -Werror)
endif()

if(TARVOX_SANITIZE)
  string(REPLACE ";" "," _san "${TARVOX_SANITIZE}")
  target_compile_options(tarvox_flags INTERFACE
    -fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tarvox_flags INTERFACE -fsanitize=${_san})
  target_compile_definitions(tarvox_flags INTERFACE _GLIBCXX_ASSERTIONS)
endif()

# Flags for code we do not own (generated Qt sources, fuzz entry points).
add_library(tarvox_flags_relaxed INTERFACE)
if(TARVOX_SANITIZE)
  target_compile_options(tarvox_flags_relaxed INTERFACE
    -fsanitize=${_san} -fno-omit-frame-pointer)
  target_link_options(tarvox_flags_relaxed INTERFACE -fsanitize=${_san})
endif()

# libFuzzer builds: coverage and sanitizers for everything the harnesses
# link; each harness adds the fuzzer's own main.
if(TARVOX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARVOX_FUZZ needs clang (the fuzz preset selects it)")
  endif()
  target_compile_options(tarvox_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(tarvox_flags INTERFACE -fsanitize=address,undefined)
endif()
