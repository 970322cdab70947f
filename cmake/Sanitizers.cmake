# SPDX-License-Identifier: GPL-3.0-or-later
# The asan preset instruments everything (engine, tools, tests) so that the
# unit tests and the short fuzz runs catch memory and UB faults. The coverage
# instrumentation for libFuzzer is added to every object when fuzz targets
# are built, so the fuzzers see the branches inside the engine libraries.
if(PIPWHIRL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PIPWHIRL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "Fuzz targets need clang (use the asan or fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
