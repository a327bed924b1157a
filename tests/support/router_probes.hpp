#pragma once
// What a provider's test reads back from the router it feeds.

#include <array>
#include <cstdint>
#include <map>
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

// The device's elements that are not 0, with their values.
inline std::map<orvane::host_input::Element, float> values_of(const orvane::host_input::InputRouter& router,
                                                              orvane::host_input::DeviceToken token) {
    std::array<orvane::host_input::ElementSample, 1024> samples{};
    std::uint64_t total = 0;
    const std::size_t count = router.inspect(token, samples.data(), samples.size(), &total);
    std::map<orvane::host_input::Element, float> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.emplace(samples[i].element, samples[i].value);
    }
    return values;
}

// The router's current value of one element; 0 when it is not set.
inline float value_of(const orvane::host_input::InputRouter& router, orvane::host_input::DeviceToken token,
                      orvane::host_input::Element element) {
    const auto values = values_of(router, token);
    const auto found = values.find(element);
    return found != values.end() ? found->second : 0.0f;
}

}  // namespace tessera::test_support
