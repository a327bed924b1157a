/*
 * A gtest fixture that owns a fake port layer, a router and the MIDI provider's Impl; SetUp starts
 * the Impl's worker resources and TearDown runs its exit path. Tests change the layer, call rescan
 * in place of the worker thread, select ports by endpoint identity, and then look up each key's
 * status and token or the router's catalog.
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
#include "tests/support/fake_midi_port_layer.hpp"

namespace tessera::test_support {

class MidiWorker : public testing::Test {
protected:
    using DeviceToken = orvane::host_input::DeviceToken;
    using MidiKeyStatus = orvane::host_input::MidiKeyStatus;
    using MidiPort = orvane::host_input::MidiPort;
    void SetUp() override { impl.start_up(resources); }
    void TearDown() override { finish(); }

    void rescan() { impl.rescan(*resources.observer); }
    // The finished flag makes exit_path run only once, even when a test calls finish itself before
    // TearDown.
    void finish() {
        if (!finished) {
            finished = true;
            impl.exit_path(resources);
        }
    }

    // The port's identity, selected alone.
    std::string select(const MidiPort& port) {
        // The selection is replaced by this single key.
        const std::string key = orvane::host_input::midi_endpoint_identity(port);
        impl.select_ports({key});
        return key;
    }

    const MidiKeyStatus* status_of(const std::string& key) const {
        for (const MidiKeyStatus& status : impl.key_statuses) {
            if (status.key == key) {
                return &status;
            }
        }
        return nullptr;
    }

    DeviceToken token_of(const std::string& key) const {
        const MidiKeyStatus* status = status_of(key);
        // Gives 0 when no status has that key.
        return status != nullptr ? status->token : 0;
    }

    std::vector<DeviceToken> router_devices() const {
        std::vector<DeviceToken> tokens;
        for (const orvane::host_input::DeviceCatalogEntry& entry : router.catalog()) {
            tokens.push_back(entry.token);
        }
        return tokens;
    }

    // Members are built in declaration order, so layer and router exist before impl takes them in
    // its initializer.
    std::shared_ptr<FakeMidiPortLayer> layer = std::make_shared<FakeMidiPortLayer>();
    orvane::host_input::InputRouter router;
    orvane::host_input::MidiInputProvider::Impl impl{router, orvane::host_input::MidiProviderOptions{true, true},
                                                     layer};
    orvane::host_input::MidiInputProvider::Impl::WorkerResources resources;
    bool finished = false;
};

}  // namespace tessera::test_support
