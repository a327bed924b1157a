/*
 * Each test gets a started worker over its own fake port layer and router. SetUp runs start_up to
 * fill the worker resources, and rescan runs one pass against the observer those resources hold.
 * finish runs exit_path at most once, whether a test calls it or TearDown does. A test changes the
 * fake layer, then calls rescan and reads the effect from impl's key and role statuses and from
 * the router's catalog.
 */
#pragma once
// Runs the MIDI provider's worker steps on the test's own thread, one rescan
// at a time, over the fake port layer: no worker thread, nothing timed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "host_input/midi/midi_port_identity.hpp"
#include "host_input/midi/midi_provider_impl.hpp"
#include "tests/host_input/midi/fake_midi_port_layer.hpp"

namespace orvane::host_input::test {

class MidiWorker : public testing::Test {
protected:
    void SetUp() override { impl.start_up(resources); }
    void TearDown() override { finish(); }

    // Dereferences the observer that start_up put into resources, so it is only usable after
    // SetUp.
    void rescan() { impl.rescan(*resources.observer); }
    void finish() {
        // The flag lets a test end the worker itself and still have TearDown run, without calling
        // exit_path a second time.
        if (!finished) {
            finished = true;
            impl.exit_path(resources);
        }
    }

    // The port's identity, selected alone.
    std::string select(const MidiPort& port) {
        const std::string key = midi_endpoint_identity(port);
        impl.select_ports({key});
        return key;
    }

    // Returns nullptr when impl has no status for the key.
    const MidiKeyStatus* status_of(const std::string& key) const {
        for (const MidiKeyStatus& status : impl.key_statuses) {
            if (status.key == key) {
                return &status;
            }
        }
        return nullptr;
    }

    // Token 0 means the key has no status or no open endpoint.
    DeviceToken token_of(const std::string& key) const {
        const MidiKeyStatus* status = status_of(key);
        return status != nullptr ? status->token : 0;
    }

    std::vector<DeviceToken> router_devices() const {
        std::vector<DeviceToken> tokens;
        for (const DeviceCatalogEntry& entry : router.catalog()) {
            tokens.push_back(entry.token);
        }
        return tokens;
    }

    // Shared so the test can still add, fail or refuse ports after impl holds the layer.
    std::shared_ptr<FakeMidiPortLayer> layer = std::make_shared<FakeMidiPortLayer>();
    InputRouter router;
    // Declared after layer and router because members are initialised in declaration order and
    // impl's initialiser uses both.
    MidiInputProvider::Impl impl{router, MidiProviderOptions{true, true}, layer};
    MidiInputProvider::Impl::WorkerResources resources;
    bool finished = false;
};

}  // namespace orvane::host_input::test
