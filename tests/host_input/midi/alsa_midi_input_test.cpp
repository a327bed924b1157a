// The ALSA layer's MIDI input, run with alsa-lib against the emulated
// sequencer: its connection to a port, the messages it hands on, and what it
// leaves behind when it closes or cannot open.

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "host_input/midi/midi_port_layer.hpp"
#include "tests/support/alsa_sequencer_testbed.hpp"
#include "tests/support/pump_until.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::SeqAddress;
using tessera::test_support::SeqSubscription;
using tessera::test_support::wait_until;
namespace seq_port = tessera::test_support::seq_port;

class AlsaInput : public tessera::test_support::AlsaSequencerTestbed {
protected:
    void SetUp() override {
        AlsaSequencerTestbed::SetUp();
        keys = add_card(1, "nanoKONTROL2");
        port.api = midi_api_alsa_sequencer;
        port.client = static_cast<std::uint64_t>(keys.client);
        port.port = static_cast<std::uint64_t>(keys.port);
        input = layer->make_input(midi_api_alsa_sequencer, {[this](const MidiMessage& message) { note(message); },
                                                            [this](std::string_view text) { note_error(text); }});
    }

    // Each message as hexadecimal bytes.
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex);
        return received;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex);
        return failures;
    }

    // The input's own client: the one client this process opened.
    std::optional<tessera::test_support::SeqClientView> input_client() const {
        const auto opened = clients_opened_here();
        if (opened.size() != 1) {
            return std::nullopt;
        }
        return opened[0];
    }

    const std::shared_ptr<MidiPortLayer> layer = alsa_midi_port_layer();
    SeqAddress keys;
    MidiPort port;
    std::unique_ptr<MidiInput> input;

private:
    void note(const MidiMessage& message) {
        std::string text;
        for (const std::uint8_t byte : message.bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, text.empty() ? "%02x" : " %02x", byte);
            text += hex;
        }
        std::lock_guard lock(mutex);
        received.push_back(text);
    }
    void note_error(std::string_view text) {
        std::lock_guard lock(mutex);
        failures.emplace_back(text);
    }

    mutable std::mutex mutex;
    std::vector<std::string> received;
    std::vector<std::string> failures;
};

TEST_F(AlsaInput, ConnectsItsOwnClientToThePortAndLeavesNothingWhenClosed) {
    ASSERT_TRUE(input->open_port(port, "libremidi input"));
    EXPECT_TRUE(input->is_port_open());
    const auto client = input_client();
    ASSERT_TRUE(client.has_value()) << "one client of the input's own";
    EXPECT_EQ(client->name, "Tessera MIDI input");
    ASSERT_EQ(client->ports.size(), 1u);
    EXPECT_EQ(client->ports[0].name, "libremidi input");
    EXPECT_EQ(sequencer.subscriptions(),
              (std::vector<SeqSubscription>{{keys, {client->number, client->ports[0].port}, false}}));
    EXPECT_FALSE(input->open_port(port, "libremidi input")) << "one port per input";

    input->close_port();
    EXPECT_FALSE(input->is_port_open());
    EXPECT_TRUE(clients_opened_here().empty());
    EXPECT_TRUE(sequencer.subscriptions().empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(AlsaInput, HandsOnEachChannelMessageWithItsStatusAndNothingElse) {
    ASSERT_TRUE(input->open_port(port, "libremidi input"));
    // One burst, read at once: channel messages among a clock, a system
    // exclusive message and active sensing.
    sequencer.send_midi(keys, {0x90, 60,   127, 0xF8, 0xB3, 7,   100,  0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0xE0, 0x7F,
                               0x7F, 0xA1, 60,  20,   0xD2, 100, 0xC0, 5,    0x80, 60,   64,   0xFE, 0x9F, 61,   0});
    const std::vector<std::string> expected = {"90 3c 7f", "b3 07 64", "e0 7f 7f", "a1 3c 14",
                                               "d2 64",    "c0 05",    "80 3c 40", "9f 3d 00"};
    ASSERT_TRUE(wait_until([&] { return messages().size() >= expected.size(); }))
        << "waited for " << expected.size() << " messages, got " << messages().size();
    // Sent one by one, they arrive the same way.
    sequencer.send_midi(keys, {0xE5, 0x00, 0x40});
    sequencer.send_midi(keys, {0xB0, 123, 0});
    ASSERT_TRUE(wait_until([&] { return messages().size() >= expected.size() + 2; })) << "waited for two more messages";
    std::vector<std::string> all = expected;
    all.insert(all.end(), {"e5 00 40", "b0 7b 00"});
    EXPECT_EQ(messages(), all);
    EXPECT_TRUE(errors().empty());
}

TEST_F(AlsaInput, DoesNotOpenAPortHeldExclusivelyAndOpensOnceItIsFree) {
    const int holder = sequencer.add_program_client("Holder");
    const SeqAddress held =
        sequencer.add_port(holder, "in", seq_port::write | seq_port::subs_write, seq_port::program_type);
    ASSERT_EQ(sequencer.subscribe(keys, held, true), 0);

    EXPECT_FALSE(input->open_port(port, "libremidi input"));
    EXPECT_FALSE(input->is_port_open());
    EXPECT_TRUE(clients_opened_here().empty()) << "a failed opening leaves no client";

    ASSERT_EQ(sequencer.unsubscribe(keys, held), 0);
    // Shared with another reader, it opens.
    ASSERT_EQ(sequencer.subscribe(keys, held, false), 0);
    ASSERT_TRUE(input->open_port(port, "libremidi input"));
    sequencer.send_midi(keys, {0x90, 64, 1});
    ASSERT_TRUE(wait_until([&] { return !messages().empty(); })) << "waited for the note";
    EXPECT_EQ(messages(), std::vector<std::string>{"90 40 01"});
}

TEST_F(AlsaInput, APortThatGoesEndsTheConnectionWithoutAnError) {
    ASSERT_TRUE(input->open_port(port, "libremidi input"));
    const auto client = input_client();
    ASSERT_TRUE(client.has_value());
    // A second card connected to the input as well, to mark when the input
    // has read what came before.
    const SeqAddress other = add_card(2, "Keystation 49");
    ASSERT_EQ(sequencer.subscribe(other, {client->number, client->ports.at(0).port}, false), 0);
    sequencer.send_midi(keys, {0x90, 60, 1});

    // The sequencer tells the input's port that the connection ended; that
    // notice is no MIDI message and no failure.
    sequencer.remove_port(keys);
    sequencer.send_midi(other, {0x90, 70, 1});
    ASSERT_TRUE(wait_until([&] { return messages().size() >= 2; })) << "waited for both notes";
    EXPECT_EQ(messages(), (std::vector<std::string>{"90 3c 01", "90 46 01"}));
    EXPECT_TRUE(errors().empty());

    // A port made anew at the same address is not connected to the input.
    ASSERT_EQ(sequencer.add_port(keys.client, "nanoKONTROL2 MIDI 1", seq_port::card_capability, seq_port::card_type),
              keys);
    EXPECT_EQ(sequencer.subscriptions().size(), 1u);
    EXPECT_EQ(sequencer.subscriptions().at(0).sender, other);
}

}  // namespace
}  // namespace orvane::host_input
