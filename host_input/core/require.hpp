#pragma once
// The precondition check behind every input rule: a failed check throws
// std::invalid_argument with the rule's fixed message.

#include <stdexcept>

namespace orvane::host_input {

inline void require(bool condition, const char* message) {
    if (!condition) {
        throw std::invalid_argument(message);
    }
}

}  // namespace orvane::host_input
