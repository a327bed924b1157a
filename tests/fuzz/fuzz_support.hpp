#pragma once
// What several harnesses share: the little-endian fields of a fixed input
// layout, and one router for a whole run, whose clock runs on from input to
// input (building a router for every input would cost more than the input).

#include <cstdint>
#include <cstring>

#include "host_input/core/input_router.hpp"

namespace tessera::fuzz {

inline std::uint16_t read_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

inline std::int32_t read_s32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return static_cast<std::int32_t>(value);
}

// Each input registers its devices here and removes them again.
inline orvane::host_input::InputRouter& shared_router() {
    static orvane::host_input::InputRouter router;
    return router;
}

inline std::uint64_t next_ns() {
    static std::uint64_t now_ns = 0;
    return ++now_ns;
}

}  // namespace tessera::fuzz
