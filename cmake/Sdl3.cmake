# SDL3 comes from the fixed prefix that scripts/install-deps.sh fills; the
# version and prefix are read from the one file that pins them.
file(STRINGS "${CMAKE_SOURCE_DIR}/scripts/sdl3-version.sh" _sdl3_pins REGEX "^SDL3_(VERSION|PREFIX)=")
foreach(_line IN LISTS _sdl3_pins)
    string(REGEX MATCH "^(SDL3_[A-Z]+)=(.*)$" _ "${_line}")
    set(TESSERA_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
list(PREPEND CMAKE_PREFIX_PATH "${TESSERA_SDL3_PREFIX}")
find_package(SDL3 ${TESSERA_SDL3_VERSION} EXACT REQUIRED CONFIG COMPONENTS SDL3-shared)
