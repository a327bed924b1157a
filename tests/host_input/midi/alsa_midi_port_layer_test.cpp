// The real port layer where no ALSA sequencer opens: as on the machines this
// project is checked on (no /dev/snd), and on any host under the empty ALSA
// configuration these tests run with.

#include <gtest/gtest.h>

#include "host_input/core/input_router.hpp"
#include "host_input/midi/midi_input_provider.hpp"
#include "host_input/midi/midi_port_layer.hpp"
#include "tests/support/pump_until.hpp"

namespace orvane::host_input {
namespace {

TEST(AlsaWithoutSequencer, TheProviderEndsAtStartUpAndSaysWhy) {
    InputRouter router;
    MidiInputProvider provider(router, MidiProviderOptions{true, true});
    ASSERT_TRUE(tessera::test_support::wait_until([&] { return !provider.status().running; }));
    const MidiProviderStatus status = provider.status();
    EXPECT_EQ(status.last_error, "Cannot create MIDI topology observer");
    EXPECT_EQ(status.errors, 1u);
    EXPECT_EQ(status.backend, "");
    EXPECT_EQ(status.endpoints_opened, 0u);
    EXPECT_TRUE(provider.ports().empty());
    EXPECT_TRUE(router.catalog().empty());
}

TEST(AlsaWithoutSequencer, NoClientOpensAndNoInputConnects) {
    const auto layer = alsa_midi_port_layer();
    EXPECT_EQ(layer->open_client("Tessera MIDI topology"), nullptr);

    int messages = 0;
    int errors = 0;
    const auto input = layer->make_input(
        midi_api_alsa_sequencer, {[&](const MidiMessage&) { ++messages; }, [&](std::string_view) { ++errors; }});
    MidiPort port;
    port.api = midi_api_alsa_sequencer;
    port.client = 20;
    EXPECT_FALSE(input->open_port(port, "libremidi input"));
    EXPECT_FALSE(input->is_port_open());
    input->close_port();
    EXPECT_EQ(messages + errors, 0);
}

}  // namespace
}  // namespace orvane::host_input
