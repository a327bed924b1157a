// One endpoint's message intake, called as the port's input thread would.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "host_input/core/midi_decoder.hpp"
#include "host_input/midi/midi_provider_impl.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/router_probes.hpp"

namespace orvane::host_input {
namespace {

using Callback = MidiInputProvider::Impl::Callback;
using Counters = MidiInputProvider::Impl::Counters;
using tessera::test_support::el;
using tessera::test_support::values_of;

// Registers one MIDI device carrying the full MIDI element list and returns its token; the key has
// the identity form of device "Keys" with port "In".
DeviceToken add_midi_device(InputRouter& router) {
    DeviceDescriptor descriptor;
    descriptor.backend = "midi1";
    descriptor.key = "midi1:0:4:Keys2:In";
    descriptor.name = "Keys: In";
    descriptor.kind = DeviceKind::midi;
    descriptor.elements = midi_element_list();
    return router.add_device(std::move(descriptor), nullptr, 0);
}

// Stands in for the worker: every callback shares the router, counters and topology signal, so
// per-endpoint counts can be compared with the shared ones.
class MidiIntake : public testing::Test {
protected:
    // Builds an endpoint callback for a token; generation defaults to 0, and active decides
    // whether it takes messages at all.
    std::shared_ptr<Callback> endpoint(DeviceToken token, std::uint64_t generation = 0, bool active = true) {
        auto callback = std::make_shared<Callback>(router, token, counters, signal, generation);
        callback->active = active;
        return callback;
    }

    // Delivers raw bytes as one message, the way the port's input thread would.
    static void send(Callback& callback, std::vector<std::uint8_t> bytes) {
        callback.on_message(MidiMessage{bytes, 0});
    }

    InputRouter router;
    DeviceToken token = add_midi_device(router);
    std::shared_ptr<Counters> counters = std::make_shared<Counters>();
    std::shared_ptr<midi_detail::TopologySignal> signal = std::make_shared<midi_detail::TopologySignal>();
};

// The low nibble of each status byte is the channel, used as the element's third field, from 0x90
// on channel 0 to 0xE4 on channel 4. Velocity 127 gives 1.0, data 100 gives 100/127, pressure 127
// gives 1.0, and pitch bend 0x00 0x00 is the minimum, -1.0.
TEST_F(MidiIntake, DecodedMessagesReachTheRouterWithTheirValues) {
    auto callback = endpoint(token);
    send(*callback, {0x90, 60, 127});
    send(*callback, {0xB1, 7, 100});
    send(*callback, {0xA2, 61, 64});
    send(*callback, {0xD3, 127});
    send(*callback, {0xE4, 0x00, 0x00});
    const std::map<Element, float> expected = {
        {el(ElementKind::midi_note, 60, 0), 1.0f},
        {el(ElementKind::midi_control_change, 7, 1), 100.0f / 127.0f},
        {el(ElementKind::midi_poly_pressure, 61, 2), 64.0f / 127.0f},
        {el(ElementKind::midi_channel_pressure, 0, 3), 1.0f},
        {el(ElementKind::midi_pitch_bend, 0, 4), -1.0f},
    };
    EXPECT_EQ(values_of(router, token), expected);
    EXPECT_EQ(router.stats().accepted, 5u);
    EXPECT_EQ(callback->received.load(), 5u);
    EXPECT_EQ(counters->received.load(), 5u);
    // A clean run leaves the ignored, refused and error counts all at zero.
    EXPECT_EQ(counters->ignored.load() + counters->refused.load() + counters->errors.load(), 0u);
}

// Runs once with controller 123 and once with controller 120, the two that release held notes.
class MidiReleaseController : public MidiIntake, public testing::WithParamInterface<int> {
protected:
    std::uint8_t controller() const { return static_cast<std::uint8_t>(GetParam()); }
};

// Channel 5 holds notes 60 and 64, note 67 at velocity 0 counts as let go, and channel 6 holds
// note 60, so the controller on channel 5 owes exactly two releases.
TEST_P(MidiReleaseController, ReleasesEveryHeldNoteOfItsChannelOnly) {
    auto callback = endpoint(token);
    send(*callback, {0x95, 60, 100});
    send(*callback, {0x95, 64, 90});
    send(*callback, {0x95, 67, 0});   // pressed and let go: no release owed
    send(*callback, {0x96, 60, 80});  // another channel stays held
    send(*callback, {0xB5, controller(), 0});

    const std::map<Element, float> expected = {
        {el(ElementKind::midi_note, 60, 6), 80.0f / 127.0f},
    };
    EXPECT_EQ(values_of(router, token), expected);
    // Five messages and two releases.
    EXPECT_EQ(router.stats().accepted, 7u);
    EXPECT_EQ(counters->received.load(), 5u);
    // notes_down is indexed by channel, then by note.
    EXPECT_TRUE(callback->notes_down[6][60]);
    EXPECT_FALSE(callback->notes_down[5][60] || callback->notes_down[5][64]);

    // Nothing is left to release a second time.
    send(*callback, {0xB5, controller(), 0});
    // Only the controller itself is accepted this time: 7 plus 1.
    EXPECT_EQ(router.stats().accepted, 8u);
}

INSTANTIATE_TEST_SUITE_P(AllNotesOffAndAllSoundOff, MidiReleaseController, testing::Values(123, 120),
                         [](const testing::TestParamInfo<int>& info) {
                             return "controller" + std::to_string(info.param);
                         });

TEST_F(MidiIntake, ANoteTheRouterRefusedIsStillReleased) {
    // The device is gone, so the router refuses everything.
    auto callback = endpoint(token);
    // Removing the device makes the router refuse every later message from this callback.
    router.remove_device(token, 0);
    send(*callback, {0x90, 60, 100});
    send(*callback, {0xB0, 123, 0});
    EXPECT_EQ(callback->refused.load(), 3u) << "press, controller and the release of the refused press";
    EXPECT_EQ(counters->refused.load(), 3u);
    EXPECT_EQ(counters->received.load(), 2u);
    // The note is marked up although its press never reached the router, so a later controller
    // owes it nothing.
    EXPECT_FALSE(callback->notes_down[0][60]);
}

// A one-byte program change, a note-on missing its velocity and an empty message are each received
// and ignored, never reach the router, and are not counted as stale.
TEST_F(MidiIntake, UndecodableMessagesAreReceivedAndIgnored) {
    auto callback = endpoint(token);
    send(*callback, {0xC0, 5});
    send(*callback, {0x90, 60});
    send(*callback, {});
    EXPECT_EQ(callback->received.load(), 3u);
    EXPECT_EQ(callback->ignored.load(), 3u);
    EXPECT_EQ(counters->ignored.load(), 3u);
    EXPECT_EQ(counters->stale.load(), 0u);
    EXPECT_EQ(router.stats().accepted + router.stats().rejected, 0u);
}

// While active is false a message leaves no count and no value; only note 61, sent while active,
// reaches the router.
TEST_F(MidiIntake, InactiveEndpointsDropMessagesUncounted) {
    auto callback = endpoint(token, 0, false);
    send(*callback, {0x90, 60, 100});
    callback->active = true;
    send(*callback, {0x90, 61, 100});
    callback->active = false;
    send(*callback, {0x90, 62, 100});
    EXPECT_EQ(callback->received.load(), 1u);
    EXPECT_EQ(counters->received.load(), 1u);
    const std::map<Element, float> expected = {{el(ElementKind::midi_note, 61, 0), 100.0f / 127.0f}};
    EXPECT_EQ(values_of(router, token), expected);
}

// An endpoint made at generation 5 works while the signal says 5; once the signal says 6 its
// messages are still received, but they are ignored and counted as stale.
TEST_F(MidiIntake, ARoleEndpointGoesStaleOnceTheTopologyMoves) {
    signal->generation = 5;
    auto role = endpoint(token, 5);
    auto automatic = endpoint(token, 0);
    send(*role, {0x90, 60, 100});
    EXPECT_EQ(router.stats().accepted, 1u);

    signal->generation = 6;
    send(*role, {0x90, 61, 100});
    EXPECT_EQ(role->received.load(), 2u);
    EXPECT_EQ(role->ignored.load(), 1u);
    EXPECT_EQ(counters->stale.load(), 1u);
    EXPECT_EQ(counters->ignored.load(), 1u);
    // The stale message added nothing to the router.
    EXPECT_EQ(router.stats().accepted, 1u);

    // Generation 0 never goes stale.
    send(*automatic, {0x90, 62, 100});
    EXPECT_EQ(router.stats().accepted, 2u);
    EXPECT_EQ(counters->stale.load(), 1u);
}

}  // namespace
}  // namespace orvane::host_input
