#pragma once
// A pointer provider under test on emulated evdev nodes, its router, and
// waiting for what its thread registers. The test binary runs under
// umockdev's preload.

#include "host_input/core/input_router.hpp"
#include "host_input/pointer/pointer_input_provider.hpp"
#include "tests/host_input/pointer/pointer_expectations.hpp"
#include "tests/support/emulated_evdev.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvane::host_input::pointer::test {

class PointerProviderFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(input.active()) << "run under umockdev's preload"; }
    // The provider goes before the nodes it reads.
    void TearDown() override { provider.reset(); }

    void start(PointerProviderOptions options) {
        provider = std::make_unique<PointerInputProvider>(router, std::move(options));
    }
    PointerProviderStatus status() const { return provider->status(); }

    // The token of the device with `key` once it is registered (0 if it never is).
    DeviceToken registered(const std::string& key) {
        DeviceToken token = 0;
        wait_until([&] { return (token = token_of(router, key)) != 0; });
        return token;
    }
    // The token once `key` is registered under another token than `old`.
    DeviceToken reregistered(const std::string& key, DeviceToken old) {
        DeviceToken token = 0;
        wait_until([&] {
            token = token_of(router, key);
            return token != 0 && token != old;
        });
        return token;
    }
    // The identities of every registered device, sorted.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const DeviceCatalogEntry& entry : router.catalog()) {
            out.push_back(entry.descriptor.key);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    tessera::test_support::EmulatedInput input;
    InputRouter router;
    std::unique_ptr<PointerInputProvider> provider;
};

}  // namespace orvane::host_input::pointer::test
