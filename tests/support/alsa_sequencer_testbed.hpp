#pragma once
// A fixture for tests that run alsa-lib against the emulated sequencer
// (ALSA_SEQUENCER in tessera_add_test): the sequencer, and a umockdev
// testbed in which udev knows sound cards 0, 1 and 2
// (fixtures/midi/sound-cards.umockdev) and no other. Each test fails for every
// request the sequencer did not serve.

#include <gtest/gtest.h>
#include <umockdev.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/emulated_alsa_sequencer.hpp"

namespace tessera::test_support {

// The sysfs directory of the USB bus on which the testbed's cards 1 and 2 sit.
inline const std::string usb_bus = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

class AlsaSequencerTestbed : public testing::Test {
protected:
    void SetUp() override {
        testbed = umockdev_testbed_new();
        // Only meaningful once a testbed exists.
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under the sequencer's and umockdev's preloads";
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, TESSERA_FIXTURES_DIR "/midi/sound-cards.umockdev", &error))
            << (error != nullptr ? error->message : "");
    }

    void TearDown() override {
        for (const std::string& request : sequencer.unserved()) {
            ADD_FAILURE() << "the emulated sequencer did not serve: " << request;
        }
        if (testbed != nullptr) {
            g_object_unref(testbed);
        }
    }

    // A sound card's kernel client named `name`, with one MIDI port named as
    // the kernel names a card's first: "`name` MIDI 1".
    SeqAddress add_card(int card, const std::string& name) {
        const int client = sequencer.add_card_client(card, name);
        return sequencer.add_port(client, name + " MIDI 1", seq_port::card_capability, seq_port::card_type);
    }

    // The clients that this process opened through /dev/snd/seq.
    std::vector<SeqClientView> clients_opened_here() const {
        std::vector<SeqClientView> opened;
        for (SeqClientView& client : sequencer.clients()) {
            if (client.opened_here) {
                opened.push_back(std::move(client));
            }
        }
        return opened;
    }

    std::optional<SeqClientView> client_named(const std::string& name) const {
        for (SeqClientView& client : sequencer.clients()) {
            if (client.name == name) {
                return std::move(client);
            }
        }
        return std::nullopt;
    }

    EmulatedAlsaSequencer sequencer;
    UMockdevTestbed* testbed = nullptr;
};

}  // namespace tessera::test_support
