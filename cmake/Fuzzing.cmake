# libFuzzer build: every target gets coverage instrumentation with ASan and
# UBSan, and the harnesses under tests/fuzz link libFuzzer's driver. Needs
# clang (CC=clang-14 CXX=clang++-14); Qt and SDL, built with gcc, link in
# through libstdc++ all the same.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TESSERA_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14")
endif()
if(NOT TESSERA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TESSERA_FUZZ brings its own sanitizers; leave TESSERA_SANITIZE empty")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
