// The MIDI provider with its worker thread, over the fake port layer.

#include "host_input/midi/midi_input_provider.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "host_input/midi/midi_port_identity.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/error_of.hpp"
#include "tests/support/fake_midi_port_layer.hpp"
#include "tests/support/named_cases.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/router_probes.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::CaseName;
using tessera::test_support::el;
using tessera::test_support::error_of;
using tessera::test_support::FakeMidiPortLayer;
using tessera::test_support::FakeSequencer;
using tessera::test_support::midi_port;
using tessera::test_support::PrintTo;
using tessera::test_support::values_of;
using tessera::test_support::wait_until;

// Both option flags set; every provider built in this file uses these same options.
constexpr MidiProviderOptions both_kinds{true, true};

// Scans the provider's port list for the key and returns its token; 0 when the key is not listed
// or its endpoint is not open, which is why the tests wait for a nonzero result.
DeviceToken token_of(const MidiInputProvider& provider, const std::string& key) {
    for (const MidiKeyStatus& status : provider.ports()) {
        if (status.key == key) {
            return status.token;
        }
    }
    return 0;
}

// One start-up fault: name labels the instantiated case, sequencer configures the fake layer, and
// error is the last_error the provider must then report.
struct StartUpFailure {
    const char* name;
    FakeSequencer sequencer;
    const char* error;
};

class MidiProviderStartUp : public testing::TestWithParam<StartUpFailure> {};

// Each fault must end the worker by itself, leaving exactly one error, no backend name, an empty
// port list and no live observer.
TEST_P(MidiProviderStartUp, AFailureEndsTheWorkerForGood) {
    auto layer = std::make_shared<FakeMidiPortLayer>(GetParam().sequencer);
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    InputRouter router;
    MidiInputProvider provider(router, both_kinds, layer);
    ASSERT_TRUE(wait_until([&] { return !provider.status().running; }));

    const MidiProviderStatus status = provider.status();
    EXPECT_EQ(status.last_error, GetParam().error);
    EXPECT_EQ(status.errors, 1u);
    EXPECT_EQ(status.backend, "");
    EXPECT_TRUE(provider.ports().empty());
    EXPECT_FALSE(layer->observer_alive());
    // The key is the identity of the Keys port added above, yet the call still throws because the
    // provider has stopped.
    EXPECT_EQ(error_of([&] { provider.select_ports({"midi1:0:4:Keys7:Keys In"}); }), "MIDI provider stopped");
    // Stopping an already stopped provider, twice, must neither throw nor count another error.
    provider.stop();
    provider.stop();
    EXPECT_EQ(provider.status().errors, 1u);
}

// Three faults in the fake sequencer: it cannot open, it will not hide the observer's ports, or it
// reports another API value than the one requested.
INSTANTIATE_TEST_SUITE_P(
    Failures, MidiProviderStartUp,
    testing::Values(StartUpFailure{"no_sequencer", {.opens = false}, "Cannot create MIDI topology observer"},
                    StartUpFailure{
                        "ports_not_hidden", {.hides_ports = false}, "Cannot isolate internal MIDI observer port"},
                    StartUpFailure{"other_api", {.api = 3}, "Requested MIDI backend unavailable"}),
    CaseName());

// The layer is shared with each provider, so a test can add, remove and fail ports while the
// worker runs; the router is where the provider registers its devices.
class MidiProvider : public testing::Test {
protected:
    std::shared_ptr<FakeMidiPortLayer> layer = std::make_shared<FakeMidiPortLayer>();
    InputRouter router;
};

TEST_F(MidiProvider, OpensASelectedPortAndDeliversItsMessagesUntilItGoes) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    const std::string key = midi_endpoint_identity(keys);
    layer->add_port(keys);
    MidiInputProvider provider(router, both_kinds, layer);
    // The port is listed before anything is selected, but nothing is opened yet.
    ASSERT_TRUE(wait_until([&] { return provider.ports().size() == 1; })) << "a port present at start";
    EXPECT_TRUE(provider.status().running);
    EXPECT_EQ(provider.status().backend, "ALSA (sequencer)");

    // Selecting the identity makes the worker open the endpoint and register one router device,
    // whose token the port's status then carries.
    provider.select_ports({key});
    ASSERT_TRUE(wait_until([&] { return token_of(provider, key) != 0; }));
    const DeviceToken token = token_of(provider, key);
    ASSERT_EQ(router.catalog().size(), 1u);
    EXPECT_EQ(router.catalog()[0].token, token);

    // send returns how many open inputs got the bytes, so 1 proves the endpoint is open. Note 60
    // at velocity 127 gives 1.0, the largest pitch bend gives 1.0, and the lone status byte 0xF8
    // is received but ignored: 3 received, 1 ignored.
    EXPECT_EQ(layer->send(20, 0, {0x90, 60, 127}), 1);
    EXPECT_EQ(layer->send(20, 0, {0xE0, 0x7F, 0x7F}), 1);
    EXPECT_EQ(layer->send(20, 0, {0xF8}), 1);
    const std::map<Element, float> expected = {{el(ElementKind::midi_note, 60), 1.0f},
                                               {el(ElementKind::midi_pitch_bend, 0), 1.0f}};
    EXPECT_EQ(values_of(router, token), expected);
    MidiProviderStatus status = provider.status();
    EXPECT_EQ(status.received, 3u);
    EXPECT_EQ(status.ignored, 1u);
    EXPECT_EQ(status.endpoints_opened, 1u);

    // Unplugged: the device goes; plugged back under other handles: it comes back.
    layer->remove_port(20, 0);
    // The removal must drop both the router device and the port's list entry.
    ASSERT_TRUE(wait_until([&] { return router.catalog().empty() && provider.ports().empty(); }));
    layer->add_port(midi_port(40, 1, "Keys", "Keys In"));
    ASSERT_TRUE(wait_until([&] { return token_of(provider, key) != 0; }));
    // The same names give the same key, but the reopened endpoint gets a new token.
    EXPECT_NE(token_of(provider, key), token);
    EXPECT_EQ(layer->open_inputs(40, 1), 1);

    // stop closes the reopened endpoint, so each of the two opens has a matching close.
    provider.stop();
    EXPECT_TRUE(router.catalog().empty());
    status = provider.status();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.last_error, "");
    EXPECT_EQ(status.endpoints_opened, 2u);
    EXPECT_EQ(status.endpoints_closed, 2u);
    ASSERT_EQ(provider.ports().size(), 1u);
    EXPECT_EQ(provider.ports()[0].token, 0u) << "the list outlives the worker, without tokens";
    // Even an empty selection is refused once the provider has stopped.
    EXPECT_EQ(error_of([&] { provider.select_ports({}); }), "MIDI provider stopped");
}

TEST_F(MidiProvider, ErrorsCountTheWorkersFailureAndEveryEndpointError) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    layer->add_port(keys);
    MidiInputProvider provider(router, both_kinds, layer);
    provider.select_ports({midi_endpoint_identity(keys)});
    ASSERT_TRUE(wait_until([&] { return layer->open_inputs(20, 0) == 1; }));
    // A failure reported on the open endpoint counts as an error and closes it; the worker opens
    // it again, hence two opens.
    EXPECT_EQ(layer->fail(20, 0), 1);
    ASSERT_TRUE(wait_until([&] { return provider.status().endpoints_opened == 2; })) << "closed and reopened";
    EXPECT_EQ(provider.status().errors, 1u);

    // 65 ports at clients 100 to 164, which with Keys makes 66, more than the inventory limit
    // allows.
    std::vector<MidiPort> crowd;
    for (std::uint64_t client = 0; client < 65; ++client) {
        crowd.push_back(midi_port(100 + client, 0, "Pads", std::to_string(client)));
    }
    // The crowd replaces the list without notice; adding Keys afterwards is the change the worker
    // reacts to, and the oversized inventory ends it with its second error.
    layer->set_ports_silently(crowd);
    layer->add_port(keys);
    ASSERT_TRUE(wait_until([&] { return !provider.status().running; }));
    const MidiProviderStatus status = provider.status();
    EXPECT_EQ(status.last_error, "MIDI inventory exceeds device limit");
    EXPECT_EQ(status.errors, 2u);
    // On that exit the open endpoint is closed and its device removed.
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(layer->open_inputs(20, 0), 0);
}

// Stopping must close every endpoint even while two input threads keep sending.
TEST_F(MidiProvider, StopsWhileMessagesStreamIn) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    const MidiPort pads = midi_port(24, 0, "Pads", "Pads In");
    layer->add_port(keys);
    layer->add_port(pads);
    auto provider = std::make_unique<MidiInputProvider>(router, both_kinds, layer);
    provider->select_ports({midi_endpoint_identity(keys), midi_endpoint_identity(pads)});
    ASSERT_TRUE(wait_until([&] { return router.catalog().size() == 2; }));

    // Each input thread streams until it is asked to end, noting when its port closed.
    std::atomic<int> delivered{0};
    std::atomic<int> closed_seen{0};
    // Each round sends a note-on and a controller 123, cycling notes 0 to 127 through the mask;
    // only once the port's input is closed do both sends reach nobody, and each thread counts that
    // once.
    auto stream = [&](std::stop_token stop, std::uint64_t client) {
        bool closed = false;
        for (std::uint8_t note = 0; !stop.stop_requested(); note = (note + 1) & 0x7F) {
            const int got = layer->send(client, 0, {0x90, note, 100}) + layer->send(client, 0, {0xB0, 123, 0});
            delivered += got;
            if (got == 0 && !closed) {
                closed = true;
                ++closed_seen;
            }
        }
    };
    int before_stop = 0;
    {
        // Leaving this block requests stop on both jthreads and joins them.
        std::jthread keys_input(stream, 20);
        std::jthread pads_input(stream, 24);
        // Over 200 deliveries first, so that stop lands mid-stream.
        ASSERT_TRUE(wait_until([&] { return delivered.load() > 200; }));
        before_stop = delivered.load();
        provider->stop();
        EXPECT_TRUE(wait_until([&] { return closed_seen.load() == 2; })) << "no input stays open after stop";
    }

    const MidiProviderStatus status = provider->status();
    EXPECT_FALSE(status.running);
    // Messages that reach an endpoint while it closes are dropped uncounted.
    EXPECT_GE(status.received, static_cast<std::uint64_t>(before_stop));
    // delivered counts every send that reached an open input, so it bounds received from above,
    // while the deliveries seen before stop bound it from below.
    EXPECT_LE(status.received, static_cast<std::uint64_t>(delivered.load()));
    EXPECT_EQ(status.endpoints_closed, 2u);
    EXPECT_TRUE(router.catalog().empty());
    // Destroys a provider that has already stopped.
    provider.reset();
}

// The provider is destroyed at the end of the scope without a stop call; its destructor must close
// the input, remove the device and end the observer.
TEST_F(MidiProvider, DestructionStopsARunningWorker) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    {
        MidiInputProvider provider(router, both_kinds, layer);
        provider.select_ports({midi_endpoint_identity(midi_port(20, 0, "Keys", "Keys In"))});
        ASSERT_TRUE(wait_until([&] { return !router.catalog().empty(); }));
    }
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(layer->open_inputs(20, 0), 0);
    EXPECT_FALSE(layer->observer_alive());
}

}  // namespace
}  // namespace orvane::host_input
