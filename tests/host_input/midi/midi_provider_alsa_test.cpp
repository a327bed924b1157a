// The MIDI provider on the real ALSA layer, with alsa-lib against the
// emulated sequencer: the port list and its identities, selection and input,
// ports held by others, hot-plug, and what stays behind when it stops.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "host_input/midi/midi_input_provider.hpp"
#include "tests/support/alsa_sequencer_testbed.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/router_probes.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::SeqAddress;
using tessera::test_support::SeqSubscription;
using tessera::test_support::usb_bus;
using tessera::test_support::values_of;
using tessera::test_support::wait_until;
namespace seq_port = tessera::test_support::seq_port;

// Every provider in this file gets these options; with them the listing test sees the card ports
// and the software ports (Midi Through, VMPK) together.
constexpr MidiProviderOptions both_kinds{true, true};

// One length-prefixed piece of an identity.
std::string piece(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

// Serial, device and port names: the location does not count.
const std::string korg_key = "midi1:" + piece("KN2-0042") + piece("nanoKONTROL2") + piece("nanoKONTROL2 MIDI 1");
// Its serial gives "7:KS-49-7", which sorts before the "8:KN2-0042" of korg_key. Every key without
// a serial starts "midi1:0:" and so sorts before both.
const std::string keystation_key = "midi1:" + piece("KS-49-7") + piece("Keystation 49") + piece("Keystation 49 MIDI 1");
// No serial: where the card sits, and its sysfs directory.
const std::string pch_key = "midi1:" + piece("") + piece("HDA Intel PCH") + piece("HDA Intel PCH MIDI 1") +
                            piece("pci-0000:00:1f.3") + piece("/sys/devices/pci0000:00/0000:00:1f.3/sound/card0");
// A card udev does not know: names alone.
const std::string uno_key = "midi1:" + piece("") + piece("USB Uno") + piece("USB Uno MIDI 1");
// "Midi Through" has 12 characters, so this key continues "0:12:" and falls between the VMPK key's
// "0:11:" and the PCH key's "0:13:".
const std::string through_key = "midi1:" + piece("") + piece("Midi Through") + piece("Midi Through Port-0");
const std::string vmpk_key = "midi1:" + piece("") + piece("VMPK Output") + piece("out");

// The exact text the provider reports for a port that another client holds exclusively; tests
// compare it as a whole string.
const char* const in_use = "MIDI endpoint could not be opened (possibly in use)";

// Adds lookups by identity key and a router to the emulated sequencer testbed, which supplies
// sequencer, add_card, client_named and the umockdev testbed.
class MidiProviderOnAlsa : public tessera::test_support::AlsaSequencerTestbed {
protected:
    // A linear search of the provider's current list. It returns a copy, so the result stays
    // usable after later rescans, and nullopt when the key is not listed.
    std::optional<MidiKeyStatus> status_of(const MidiInputProvider& provider, const std::string& key) const {
        for (const MidiKeyStatus& status : provider.ports()) {
            if (status.key == key) {
                return status;
            }
        }
        return std::nullopt;
    }

    // Token 0 stands for "not listed or not open"; the tests wait for a non-zero token to know an
    // endpoint has opened.
    DeviceToken token_of(const MidiInputProvider& provider, const std::string& key) const {
        const auto status = status_of(provider, key);
        return status ? status->token : 0;
    }

    // The port of the service's input client connected to `port`, if any.
    std::optional<SeqAddress> reader_of(SeqAddress port) const {
        // Returns the destination of the first subscription that sends from `port`, whichever
        // client owns it.
        for (const SeqSubscription& s : sequencer.subscriptions()) {
            if (s.sender == port) {
                return s.dest;
            }
        }
        return std::nullopt;
    }

    // Sends one message and waits for the router to show `element` at `value`.
    bool delivers(SeqAddress port, DeviceToken token, const std::vector<std::uint8_t>& message, Element element,
                  float value) {
        // The router is checked by polling, because input arrives on the provider's worker thread.
        sequencer.send_midi(port, message);
        // The comparison is exact, so callers use values that are exact in float, such as 1.0f;
        // false means the wait timed out.
        return wait_until([&] { return value_of(token, element) == value; });
    }

    float value_of(DeviceToken token, Element element) const {
        return tessera::test_support::value_of(router, token, element);
    }

    // One router per test; its catalog lists only the devices registered by endpoints that are
    // open.
    InputRouter router;
};

TEST_F(MidiProviderOnAlsa, ListsEveryPortByItsIdentityAndNeverItsOwn) {
    add_card(0, "HDA Intel PCH");
    add_card(1, "nanoKONTROL2");
    add_card(2, "Keystation 49");
    add_card(3, "USB Uno");
    sequencer.add_kernel_client(14, "Midi Through");
    sequencer.add_port(14, "Midi Through Port-0", seq_port::card_capability,
                       seq_port::midi_generic | seq_port::software | seq_port::port);
    const int vmpk = sequencer.add_program_client("VMPK Output");
    sequencer.add_port(vmpk, "out", seq_port::program_capability, seq_port::program_type);

    MidiInputProvider provider(router, both_kinds);
    // The first scan happens on the worker thread, so the count has to be polled rather than read
    // at once.
    ASSERT_TRUE(wait_until([&] { return provider.ports().size() == 6; })) << "waited for the six ports";
    const MidiProviderStatus status = provider.status();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.backend, "ALSA (sequencer)");
    EXPECT_EQ(status.last_error, "");

    struct Expected {
        std::string key;
        std::string name;
        bool software;
    };
    // In byte order of the keys: a length of "11" before "13" before "7".
    const std::vector<Expected> expected = {
        {vmpk_key, "VMPK Output: out", true},
        {through_key, "Midi Through: Midi Through Port-0", true},
        {pch_key, "HDA Intel PCH: HDA Intel PCH MIDI 1", false},
        {uno_key, "USB Uno: USB Uno MIDI 1", false},
        {keystation_key, "Keystation 49: Keystation 49 MIDI 1", false},
        {korg_key, "nanoKONTROL2: nanoKONTROL2 MIDI 1", false},
    };
    // The list comes back sorted by key, which is why index i can be matched against the expected
    // table.
    const std::vector<MidiKeyStatus> ports = provider.ports();
    ASSERT_EQ(ports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(ports[i].key, expected[i].key);
        EXPECT_EQ(ports[i].name, expected[i].name);
        EXPECT_EQ(ports[i].software_port, expected[i].software);
        // Nothing is selected in this test, so no port has a selection, an ambiguity, a token or
        // an error.
        EXPECT_FALSE(ports[i].selected || ports[i].ambiguous);
        EXPECT_EQ(ports[i].token, 0u);
        EXPECT_EQ(ports[i].error, "");
    }

    // Its own client's port is hidden from every other client's list.
    const auto own = client_named("Tessera MIDI topology");
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->opened_here);
    ASSERT_FALSE(own->ports.empty());
    for (const auto& port : own->ports) {
        EXPECT_NE(port.capability & seq_port::no_export, 0u) << port.name;
    }
}

TEST_F(MidiProviderOnAlsa, SeesAPortAtOnceNotAtTheNextTimedRescan) {
    add_card(1, "nanoKONTROL2");
    MidiInputProvider provider(router, both_kinds);
    ASSERT_TRUE(wait_until([&] { return provider.ports().size() == 1; })) << "waited for the first port";

    // A selection rescans at once and the next timed rescan is 250 ms away:
    // a port that appears in between is seen from its announcement or not
    // before that.
    provider.select_ports({korg_key});
    // The timestamp is taken only after the selection's rescan has opened the port, so the timer
    // starts from that rescan.
    ASSERT_TRUE(wait_until([&] { return token_of(provider, korg_key) != 0; })) << "waited for the port to open";
    const auto rescanned = std::chrono::steady_clock::now();
    add_card(2, "Keystation 49");
    ASSERT_TRUE(wait_until([&] { return status_of(provider, keystation_key).has_value(); }))
        << "waited for the new port";
    // The 200 ms limit sits below the timed interval, so a pass here shows the sequencer's
    // announcement made the new port visible.
    EXPECT_LT(std::chrono::steady_clock::now() - rescanned, std::chrono::milliseconds(200));
}

TEST_F(MidiProviderOnAlsa, DeliversNotesControllersAndPitchBendOfASelectedPort) {
    const SeqAddress korg = add_card(1, "nanoKONTROL2");
    add_card(2, "Keystation 49");
    MidiInputProvider provider(router, both_kinds);
    provider.select_ports({korg_key});
    ASSERT_TRUE(wait_until([&] { return token_of(provider, korg_key) != 0; })) << "waited for the port to open";
    const DeviceToken token = token_of(provider, korg_key);
    // Two cards are present, but only the selected one becomes a router device.
    ASSERT_EQ(router.catalog().size(), 1u);
    EXPECT_EQ(router.catalog()[0].token, token);
    EXPECT_EQ(router.catalog()[0].descriptor.name, "nanoKONTROL2: nanoKONTROL2 MIDI 1");

    // Subscribed from its own input client, and only to the selected port.
    const auto reader = reader_of(korg);
    ASSERT_TRUE(reader.has_value());
    // Any subscription from the unselected Keystation port would make this count three.
    EXPECT_EQ(sequencer.subscriptions().size(), 2u) << "the topology client's and the input's";
    const auto input_client = client_named("Tessera MIDI input");
    ASSERT_TRUE(input_client.has_value());
    EXPECT_EQ(reader->client, input_client->number);

    // One note is delivered first, so that the token is known to carry input before the mixed
    // batch is sent.
    ASSERT_TRUE(delivers(korg, token, {0x90, 60, 127}, el(ElementKind::midi_note, 60), 1.0f))
        << "waited for the first note";
    // A single send holding a controller change on channel 3, a clock byte, a system exclusive
    // message, a full-scale pitch bend and a note on channel 1; the map below is the device's
    // whole non-zero state afterwards.
    sequencer.send_midi(korg, {0xB3, 7, 100, 0xF8, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0xE0, 0x7F, 0x7F, 0x91, 61, 64});
    // Controller values and velocities are divided by 127, so 100 becomes 100/127 and 64 becomes
    // 64/127. The bend's two 0x7F data bytes are the top of its range and read as 1.0; the third
    // el argument is the channel.
    const std::map<Element, float> expected = {{el(ElementKind::midi_note, 60), 1.0f},
                                               {el(ElementKind::midi_control_change, 7, 3), 100.0f / 127.0f},
                                               {el(ElementKind::midi_pitch_bend, 0), 1.0f},
                                               {el(ElementKind::midi_note, 61, 1), 64.0f / 127.0f}};
    ASSERT_TRUE(wait_until([&] { return values_of(router, token) == expected; }))
        << "waited for the controller, the bend and the second note";
    // All notes off on channel 0 releases its note only.
    sequencer.send_midi(korg, {0xB0, 123, 0});
    ASSERT_TRUE(wait_until([&] { return value_of(token, el(ElementKind::midi_note, 60)) == 0.0f; }))
        << "waited for the release";
    // The note on channel 1 keeps its value, so the release is limited to the channel the message
    // names.
    EXPECT_EQ(value_of(token, el(ElementKind::midi_note, 61, 1)), 64.0f / 127.0f);
    EXPECT_EQ(provider.status().ignored, 0u) << "clock and system exclusive never reach the provider";
}

TEST_F(MidiProviderOnAlsa, APortHeldExclusivelyShowsWhyUntilItIsFree) {
    const SeqAddress keys = add_card(2, "Keystation 49");
    const int holder = sequencer.add_program_client("Holder");
    const SeqAddress held =
        sequencer.add_port(holder, "in", seq_port::write | seq_port::subs_write, seq_port::program_type);
    // The third argument asks for an exclusive connection from the card to the holder; 0 means the
    // sequencer accepted it. That connection is what makes the provider's own subscription fail.
    ASSERT_EQ(sequencer.subscribe(keys, held, true), 0);

    MidiInputProvider provider(router, both_kinds);
    provider.select_ports({keystation_key});
    ASSERT_TRUE(wait_until([&] {
        const auto status = status_of(provider, keystation_key);
        return status && status->error == in_use;
    })) << "waited for the port's error";
    // A port that fails to open gets no token and registers no router device.
    EXPECT_EQ(token_of(provider, keystation_key), 0u);
    EXPECT_TRUE(router.catalog().empty());
    // This count shows the failed attempt left no subscription behind.
    EXPECT_EQ(sequencer.subscriptions().size(), 2u) << "the holder's and the topology client's";

    // The provider is not asked again; a later rescan reopens the port with the selection it
    // already has.
    ASSERT_EQ(sequencer.unsubscribe(keys, held), 0);
    ASSERT_TRUE(wait_until([&] { return token_of(provider, keystation_key) != 0; }))
        << "waited for the port to open once free";
    // Once the port opens, its error is cleared as well.
    EXPECT_EQ(status_of(provider, keystation_key)->error, "");
    EXPECT_TRUE(
        delivers(keys, token_of(provider, keystation_key), {0x90, 48, 127}, el(ElementKind::midi_note, 48), 1.0f))
        << "waited for a note";
}

TEST_F(MidiProviderOnAlsa, AnUnpluggedCardLeavesAndComesBackOnAnotherCard) {
    const SeqAddress korg = add_card(1, "nanoKONTROL2");
    MidiInputProvider provider(router, both_kinds);
    provider.select_ports({korg_key});
    ASSERT_TRUE(wait_until([&] { return token_of(provider, korg_key) != 0; })) << "waited for the port to open";
    const DeviceToken before = token_of(provider, korg_key);

    // An unplug is imitated in both places the provider reads: the sequencer client goes, and so
    // does its udev device.
    sequencer.remove_client(korg.client);
    umockdev_testbed_remove_device(testbed, (usb_bus + "/1-2/1-2:1.0/sound/card1").c_str());
    // Both conditions are awaited, so that the port list and the router device are both gone
    // before the checks.
    ASSERT_TRUE(wait_until([&] { return provider.ports().empty() && router.catalog().empty(); }))
        << "waited for the port and its device to go";
    // The card's subscription goes with it.
    EXPECT_EQ(reader_of(korg), std::nullopt);

    // The same controller in another socket: a new card, the same serial.
    GError* error = nullptr;
    // The new udev entry has a different ID_PATH but the same ID_SERIAL_SHORT. The key uses the
    // serial and names only, so the replugged card keeps korg_key and the existing selection
    // applies to it.
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed,
                                                 ("P: " + usb_bus.substr(4) +
                                                  "/1-4/1-4:1.0/sound/card4\n"
                                                  "E: SUBSYSTEM=sound\n"
                                                  "E: ID_PATH=pci-0000:00:14.0-usb-0:4:1.0\n"
                                                  "E: ID_SERIAL_SHORT=KN2-0042\n"
                                                  "A: number=4\n")
                                                     .c_str(),
                                                 &error))
        << (error != nullptr ? error->message : "");
    const SeqAddress replugged = add_card(4, "nanoKONTROL2");
    EXPECT_EQ(replugged.client, 32);
    ASSERT_TRUE(wait_until([&] { return token_of(provider, korg_key) != 0; })) << "waited for the port to reopen";
    const DeviceToken after = token_of(provider, korg_key);
    // Reopening registers a fresh router device, so its token differs from the one before the
    // unplug.
    EXPECT_NE(after, before);
    // One entry only, so no listing of the removed card remains.
    EXPECT_EQ(provider.ports().size(), 1u);
    EXPECT_TRUE(reader_of(replugged).has_value());
    EXPECT_TRUE(delivers(replugged, after, {0x90, 36, 127}, el(ElementKind::midi_note, 36), 1.0f))
        << "waited for a note from the new card";
}

TEST_F(MidiProviderOnAlsa, APortMadeAnewAtItsAddressIsOpenedAgainAndDelivers) {
    const SeqAddress korg = add_card(1, "nanoKONTROL2");
    MidiInputProvider provider(router, both_kinds);
    provider.select_ports({korg_key});
    ASSERT_TRUE(wait_until([&] { return token_of(provider, korg_key) != 0; })) << "waited for the port to open";
    const DeviceToken before = token_of(provider, korg_key);
    ASSERT_TRUE(delivers(korg, before, {0x90, 60, 127}, el(ElementKind::midi_note, 60), 1.0f))
        << "waited for the first note";

    // The sequencer drops the connection with the old port; the new one at
    // the same client and port is connected only when the endpoint reopens.
    ASSERT_EQ(sequencer.remake_port(korg), korg);
    // A token that is non-zero and different from the old one marks the reopened endpoint, not the
    // first one.
    ASSERT_TRUE(wait_until([&] {
        const DeviceToken token = token_of(provider, korg_key);
        return token != 0 && token != before;
    })) << "waited for the endpoint to reopen";
    const DeviceToken after = token_of(provider, korg_key);
    EXPECT_TRUE(reader_of(korg).has_value());
    EXPECT_EQ(router.catalog().size(), 1u);
    EXPECT_TRUE(delivers(korg, after, {0x90, 62, 127}, el(ElementKind::midi_note, 62), 1.0f))
        << "waited for a note from the new port";
    const MidiProviderStatus status = provider.status();
    // One close for the old endpoint, two opens in all, and no error counted for the dropped
    // connection.
    EXPECT_EQ(status.endpoints_opened, 2u);
    EXPECT_EQ(status.endpoints_closed, 1u);
    EXPECT_EQ(status.errors, 0u);
    EXPECT_EQ(status_of(provider, korg_key)->error, "");
}

TEST_F(MidiProviderOnAlsa, StoppingLeavesNoClientOfTheServiceBehind) {
    const SeqAddress korg = add_card(1, "nanoKONTROL2");
    const SeqAddress keys = add_card(2, "Keystation 49");
    // Held by pointer so that the second half can destroy a provider that was never stopped.
    auto provider = std::make_unique<MidiInputProvider>(router, both_kinds);
    provider->select_ports({korg_key, keystation_key});
    ASSERT_TRUE(wait_until([&] {
        return token_of(*provider, korg_key) != 0 && token_of(*provider, keystation_key) != 0;
    })) << "waited for both ports to open";
    // The topology client and one input client per open port.
    EXPECT_EQ(clients_opened_here().size(), 3u);
    EXPECT_TRUE(reader_of(korg) && reader_of(keys));

    // Nothing below waits, so stop must have closed the clients, the subscriptions and the router
    // devices before it returns.
    provider->stop();
    EXPECT_TRUE(clients_opened_here().empty());
    EXPECT_TRUE(sequencer.subscriptions().empty());
    EXPECT_TRUE(router.catalog().empty());
    const MidiProviderStatus status = provider->status();
    EXPECT_FALSE(status.running);
    // One close for each of the two open endpoints.
    EXPECT_EQ(status.endpoints_closed, 2u);
    EXPECT_EQ(status.last_error, "");

    // Destroyed without a stop, it leaves nothing either.
    provider = std::make_unique<MidiInputProvider>(router, both_kinds);
    provider->select_ports({korg_key});
    ASSERT_TRUE(wait_until([&] { return router.catalog().size() == 1; })) << "waited for the port to open";
    // Destruction alone must undo everything; the checks follow straight after, with no wait.
    provider.reset();
    EXPECT_TRUE(clients_opened_here().empty());
    EXPECT_TRUE(sequencer.subscriptions().empty());
}

// No sequencer lives here, so /dev/snd/seq is the host's: on a host without
// one, as the README says, the provider ends at start-up and says why.
TEST(MidiProviderWithoutSequencerDevice, EndsAtStartUpAndSaysWhy) {
    // access with F_OK only checks that the device node exists.
    if (::access("/dev/snd/seq", F_OK) == 0) {
        GTEST_SKIP() << "this host has a sequencer of its own";
    }
    InputRouter router;
    MidiInputProvider provider(router, both_kinds);
    // The worker ends on its own; the test waits for running to go false.
    ASSERT_TRUE(wait_until([&] { return !provider.status().running; })) << "waited for the worker to end";
    const MidiProviderStatus status = provider.status();
    EXPECT_EQ(status.last_error, "Cannot create MIDI topology observer");
    // The failure to create the observer is counted once, and no port is listed.
    EXPECT_EQ(status.errors, 1u);
    EXPECT_TRUE(provider.ports().empty());
}

}  // namespace
}  // namespace orvane::host_input
