#pragma once
// The precondition check behind every payload and category rule: a failed
// check becomes the request's error reply.

#include <stdexcept>

namespace tessera::setup {

inline void require(bool condition, const char* message) {
    if (!condition) {
        throw std::invalid_argument(message);
    }
}

}  // namespace tessera::setup
