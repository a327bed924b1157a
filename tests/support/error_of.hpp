#pragma once
// The message of what a call throws, for comparing with the literal text.

#include <exception>
#include <functional>
#include <string>

namespace tessera::test_support {

// "" when `action` returns.
inline std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace tessera::test_support
