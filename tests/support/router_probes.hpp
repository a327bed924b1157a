#pragma once
// What a provider's test reads back from the router it feeds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "host_input/core/input_router.hpp"

namespace tessera::test_support {

inline std::optional<orvane::host_input::DeviceCatalogEntry> catalogued(orvane::host_input::InputRouter& router,
                                                                        const std::string& key) {
    for (orvane::host_input::DeviceCatalogEntry& entry : router.catalog()) {
        if (entry.descriptor.key == key) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

// The router's current value of one element; 0 when it is not set.
inline float value_of(orvane::host_input::InputRouter& router, orvane::host_input::DeviceToken token,
                      orvane::host_input::Element element) {
    std::array<orvane::host_input::ElementSample, 1024> values{};
    std::uint64_t total = 0;
    const std::size_t count = router.inspect(token, values.data(), values.size(), &total);
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i].element == element) {
            return values[i].value;
        }
    }
    return 0.0f;
}

}  // namespace tessera::test_support
