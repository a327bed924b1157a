#pragma once
// A router with a keyboard provider under test, and waiting for what its
// thread does.

#include "host_input/core/input_router.hpp"
#include "host_input/keyboard/keyboard_input_provider.hpp"
#include "tests/host_input/linux/desktop_provider_expectations.hpp"
#include "tests/support/pump_until.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::host_input::keyboard::test {

using namespace std::chrono_literals;

using tessera::test_support::wait_until;

class ProviderFixture {
public:
    void start(KeyboardProviderOptions options) {
        provider = std::make_unique<KeyboardInputProvider>(router, std::move(options));
    }
    void start_evdev_only() { start(keyboard_evdev_only()); }

    KeyboardProviderStatus status() const { return provider->status(); }

    // The registered keyboard with this identity, if there is one.
    std::optional<DeviceCatalogEntry> keyboard(const std::string& key) const {
        for (const DeviceCatalogEntry& entry : router.catalog()) {
            if (entry.descriptor.key == key) {
                return entry;
            }
        }
        return std::nullopt;
    }
    std::optional<DeviceCatalogEntry> wait_for_keyboard(const std::string& key,
                                                        std::chrono::milliseconds limit = 3000ms) const {
        std::optional<DeviceCatalogEntry> found;
        wait_until([&] { return (found = keyboard(key)).has_value(); }, limit);
        return found;
    }
    // Element index -> value of every key that is down.
    std::vector<std::pair<std::uint16_t, float>> held(DeviceToken token) const {
        ElementSample samples[128];
        std::uint64_t total = 0;
        const std::size_t n = router.inspect(token, samples, 128, &total);
        std::vector<std::pair<std::uint16_t, float>> out;
        for (std::size_t i = 0; i < n; ++i) {
            out.emplace_back(samples[i].element.index, samples[i].value);
        }
        return out;
    }

    // Declared before the provider, so the provider goes first.
    InputRouter router;
    std::unique_ptr<KeyboardInputProvider> provider;
};

}  // namespace orvane::host_input::keyboard::test
