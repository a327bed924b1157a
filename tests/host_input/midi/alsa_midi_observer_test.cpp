// The ALSA layer's topology observer, run with alsa-lib against the emulated
// sequencer: which ports it lists and with what identity, and what it
// reports as the announcements come.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "host_input/midi/midi_port_layer.hpp"
#include "tests/support/alsa_sequencer_testbed.hpp"
#include "tests/support/named_cases.hpp"
#include "tests/support/pump_until.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::CaseName;
using tessera::test_support::PrintTo;
using tessera::test_support::SeqAddress;
using tessera::test_support::usb_bus;
using tessera::test_support::wait_until;
namespace seq_port = tessera::test_support::seq_port;

// One line per port, every field the observer fills.
std::string describe(const MidiPort& port) {
    // The text opens with the decimal client number, e.g. "20:0". The sort in the tracking test
    // relies on this, since `std::stoi` stops at the ':'.
    std::string text = std::to_string(port.client) + ":" + std::to_string(port.port);
    // A transport other than the three named ones prints as its number, so an unexpected value
    // still shows in a failed comparison.
    text += port.transport == midi_transport_hardware   ? " hardware"
            : port.transport == midi_transport_software ? " software"
            : port.transport == midi_transport_loopback ? " loopback"
                                                        : " transport " + std::to_string(port.transport);
    text += " [" + port.device_name + "] [" + port.port_name + "]";
    // The serial field is printed only when non-empty, so a card without one, like "28:0 hardware
    // [USB Uno] [USB Uno MIDI 1]", shows no serial.
    if (!port.serial.empty()) {
        text += " serial " + port.serial;
    }
    // Only the string alternative of the variant prints. Any other alternative leaves no trace, as
    // in the USB Uno line, which has neither "at" nor "sysfs".
    if (const auto* path = std::get_if<std::string>(&port.container)) {
        text += " at " + *path;
    }
    if (const auto* path = std::get_if<std::string>(&port.device)) {
        text += " sysfs " + *path;
    }
    // The API and display name appear only when they differ from the ALSA sequencer and an empty
    // name, so the expected lines for ALSA ports stay short.
    if (port.api != midi_api_alsa_sequencer || !port.display_name.empty()) {
        text += " api " + std::to_string(port.api) + " display [" + port.display_name + "]";
    }
    return text;
}

// Keeps the ports' order, so comparing against an expected vector checks the order as well as the
// contents.
std::vector<std::string> describe(const std::vector<MidiPort>& ports) {
    std::vector<std::string> lines;
    for (const MidiPort& port : ports) {
        lines.push_back(describe(port));
    }
    return lines;
}

// What the observer's callbacks reported, in order: "+" or "-" and the port.
class TopologyLog {
public:
    // Both callbacks capture `this`, so the log must outlive any observer built from these
    // settings. A removal records only the address, as in "- 24:1", because the port's other
    // fields are not compared.
    MidiObserverSettings settings(bool hardware, bool software) {
        MidiObserverSettings settings;
        settings.port_added = [this](const MidiPort& port) { note("+ " + describe(port)); };
        settings.port_removed = [this](const MidiPort& port) {
            note("- " + std::to_string(port.client) + ":" + std::to_string(port.port));
        };
        settings.track_hardware = hardware;
        settings.track_software = software;
        return settings;
    }

    // Returns a copy taken under the lock, so callers can inspect it while callbacks keep
    // appending.
    std::vector<std::string> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }

    // Waits until `count` changes are in; false after the deadline.
    bool wait_for(std::size_t count) const {
        // Polls `changes()` until it holds at least `count` entries. Earlier entries count too, so
        // callers pass the running total.
        return wait_until([&] { return changes().size() >= count; });
    }

private:
    // Takes the text by value and moves it in, so the lock is held only for the push.
    void note(std::string change) {
        std::lock_guard lock(mutex_);
        changes_.push_back(std::move(change));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> changes_;
};

// Each test gets its own layer and an empty log; nothing is opened until a test calls
// `open_client`.
class AlsaObserver : public tessera::test_support::AlsaSequencerTestbed {
protected:
    // The machine's MIDI as the tests find it: three cards udev knows, one
    // it does not, the kernel's Midi Through, and a program's output.
    void plug_in_the_machine() {
        // Card 0 is built by hand rather than with `add_card`. Its expected line,
        // `hardware_ports[0]`, carries a PCI location and no serial.
        const int pch = sequencer.add_card_client(0, "HDA Intel PCH");
        sequencer.add_port(pch, "HDA Intel PCH MIDI", seq_port::card_capability, seq_port::card_type);
        add_card(1, "nanoKONTROL2");
        const SeqAddress keys = add_card(2, "Keystation 49");
        // An output only: nothing to read from it.
        sequencer.add_port(keys.client, "Keystation 49 Synth", seq_port::write | seq_port::subs_write,
                           seq_port::card_type);
        // In the expected lines, cards 0 to 3 appear at clients 16, 20, 24 and 28, each with its
        // first port at 0.
        add_card(3, "USB Uno");
        // Kernel client 14's port carries the software type bit, and it is expected among the
        // software ports as "loopback".
        sequencer.add_kernel_client(14, "Midi Through");
        sequencer.add_port(14, "Midi Through Port-0", seq_port::card_capability,
                           seq_port::midi_generic | seq_port::software | seq_port::port);
        // This program client is expected at 128. Only its "out" port is listed; "private" and
        // "timer" are left out, as the comment above them says.
        const int program = sequencer.add_program_client("VMPK Output");
        sequencer.add_port(program, "out", seq_port::program_capability, seq_port::program_type);
        // Readable but neither routable nor MIDI.
        sequencer.add_port(program, "private", seq_port::program_capability | seq_port::no_export,
                           seq_port::program_type);
        // Type 0 carries no MIDI type bit, so the observer does not list this port even though it
        // is readable.
        sequencer.add_port(program, "timer", seq_port::program_capability, 0);
    }

    std::shared_ptr<MidiPortLayer> layer = alsa_midi_port_layer();
    TopologyLog log;
};

// Expected lines for hardware tracking, in client order. The Keystation's Synth port is absent
// because it cannot be read from.
const std::vector<std::string> hardware_ports = {
    "16:0 hardware [HDA Intel PCH] [HDA Intel PCH MIDI] at pci-0000:00:1f.3 sysfs "
    "/sys/devices/pci0000:00/0000:00:1f.3/sound/card0",
    "20:0 hardware [nanoKONTROL2] [nanoKONTROL2 MIDI 1] serial KN2-0042 at pci-0000:00:14.0-usb-0:2:1.0 sysfs " +
        usb_bus + "/1-2/1-2:1.0/sound/card1",
    "24:0 hardware [Keystation 49] [Keystation 49 MIDI 1] serial KS-49-7 at pci-0000:00:14.0-usb-0:3:1.0 sysfs " +
        usb_bus + "/1-3/1-3:1.0/sound/card2",
    "28:0 hardware [USB Uno] [USB Uno MIDI 1]",
};
// Expected lines for software tracking: Midi Through reports as loopback and the program's port as
// software.
const std::vector<std::string> software_ports = {
    "14:0 loopback [Midi Through] [Midi Through Port-0]",
    "128:0 software [VMPK Output] [out]",
};

// One case per combination of tracking flags, with the lines expected for it, unsorted.
struct TrackingCase {
    const char* name;
    bool hardware;
    bool software;
    std::vector<std::string> ports;
};

class AlsaObserverTracking : public AlsaObserver, public testing::WithParamInterface<TrackingCase> {};

// Builds the machine before opening the client, so every port already exists when the observer is
// constructed.
TEST_P(AlsaObserverTracking, ListsTheReadableMidiPortsOfOtherClientsWithTheirCardsIdentity) {
    plug_in_the_machine();
    const auto client = layer->open_client("Tessera MIDI topology");
    ASSERT_NE(client, nullptr);
    const auto observer = layer->observe(*client, log.settings(GetParam().hardware, GetParam().software));
    EXPECT_EQ(observer->current_api(), midi_api_alsa_sequencer);

    // In the sequencer's order, and each reported once, during construction.
    std::vector<std::string> sorted = GetParam().ports;
    // Sorts numerically by client. For example, "14:0 loopback" moves ahead of "16:0" in the
    // "both" case, and "128:0" stays after "28:0", which a text sort would reverse.
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(describe(observer->input_ports()), sorted);
    std::vector<std::string> added;
    for (const std::string& port : sorted) {
        added.push_back("+ " + port);
    }
    // The log must hold exactly one addition per listed port, in the same order, and nothing else.
    EXPECT_EQ(log.changes(), added);
}

// The "both" case lists hardware first and software second; the sort in the test interleaves them
// by client number.
INSTANTIATE_TEST_SUITE_P(Kinds, AlsaObserverTracking,
                         testing::Values(TrackingCase{"both",
                                                      true,
                                                      true,
                                                      {hardware_ports[0], hardware_ports[1], hardware_ports[2],
                                                       hardware_ports[3], software_ports[0], software_ports[1]}},
                                         TrackingCase{"hardware", true, false, hardware_ports},
                                         TrackingCase{"software", false, true, software_ports}),
                         CaseName());

// No other clients exist here, so the only port in play is the observer client's own one.
TEST_F(AlsaObserver, ItsOwnClientsPortsAreHiddenFromOtherClients) {
    const auto client = layer->open_client("Tessera MIDI topology");
    ASSERT_NE(client, nullptr);
    const auto observer = layer->observe(*client, log.settings(true, true));
    const auto own = client_named("Tessera MIDI topology");
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->opened_here);
    ASSERT_EQ(own->ports.size(), 1u);
    // A port starts out without the `no_export` bit, so other clients can see it until
    // `hide_own_ports` is called.
    EXPECT_EQ(own->ports[0].capability & seq_port::no_export, 0u) << "exported until hidden";

    // Hiding sets `no_export` on the existing port rather than removing it, which is why the port
    // count is checked again below.
    EXPECT_TRUE(client->hide_own_ports());
    ASSERT_EQ(client_named("Tessera MIDI topology")->ports.size(), 1u);
    EXPECT_NE(client_named("Tessera MIDI topology")->ports[0].capability & seq_port::no_export, 0u);
    // The observer lists and reports none of its own client's ports.
    EXPECT_TRUE(observer->input_ports().empty());
    EXPECT_TRUE(log.changes().empty());
}

TEST_F(AlsaObserver, ReportsEachPortAsItComesAndGoes) {
    const SeqAddress korg = add_card(1, "nanoKONTROL2");
    const SeqAddress keys = add_card(2, "Keystation 49");
    const SeqAddress second =
        sequencer.add_port(keys.client, "Keystation 49 MIDI 2", seq_port::card_capability, seq_port::card_type);
    const auto client = layer->open_client("Tessera MIDI topology");
    ASSERT_NE(client, nullptr);
    const auto observer = layer->observe(*client, log.settings(true, true));
    // Korg 20:0, keys 24:0 and the second keys port 24:1 are each reported once at construction.
    ASSERT_EQ(log.changes().size(), 3u);

    const int program = sequencer.add_program_client("VMPK Output");
    // Neither readable nor tracked: no change to report.
    sequencer.add_port(program, "in", seq_port::write | seq_port::subs_write, seq_port::program_type);
    // The "in" port took port 0 on the program client, so "out" becomes port 1, hence ":1" in the
    // expected line.
    sequencer.add_port(program, "out", seq_port::program_capability, seq_port::program_type);
    sequencer.remove_port(second);
    // Removing the whole korg client reports its one port gone, "- 20:0", after the removal of
    // 24:1.
    sequencer.remove_client(korg.client);
    // The observer's own client came first, from 128.
    const std::string out = std::to_string(program) + ":1 software [VMPK Output] [out]";
    const std::vector<std::string> expected = {"+ " + out, "- 24:1", "- 20:0"};
    // Three changes at construction plus three afterwards, so this waits for six in total.
    ASSERT_TRUE(log.wait_for(3 + expected.size())) << "waited for " << expected.size() << " changes";
    const std::vector<std::string> changes = log.changes();
    EXPECT_EQ(std::vector<std::string>(changes.begin() + 3, changes.end()), expected);
    // What remains listed: the Keystation's first port and the program's output, sorted by client.
    EXPECT_EQ(describe(observer->input_ports()), (std::vector<std::string>{hardware_ports[2], out}));
    EXPECT_EQ(program, 129);
}

TEST_F(AlsaObserver, APortMadeAnewAtItsAddressIsReportedGoneAndThenAdded) {
    const SeqAddress port = add_card(1, "nanoKONTROL2");
    const auto client = layer->open_client("Tessera MIDI topology");
    ASSERT_NE(client, nullptr);
    const auto observer = layer->observe(*client, log.settings(true, true));
    ASSERT_EQ(log.changes(), std::vector<std::string>{"+ " + hardware_ports[1]});

    // Both announcements in one read; a listing before and after shows the
    // same address.
    ASSERT_EQ(sequencer.remake_port(port), port);
    // One addition at construction, then the removal and the re-addition, three in all.
    ASSERT_TRUE(log.wait_for(3)) << "waited for the removal and the addition";
    // Reusing the same address is not collapsed into "no change": the log shows a removal followed
    // by a fresh addition of the same line.
    EXPECT_EQ(log.changes(), (std::vector<std::string>{"+ " + hardware_ports[1], "- 20:0", "+ " + hardware_ports[1]}));
    EXPECT_EQ(describe(observer->input_ports()), std::vector<std::string>{hardware_ports[1]});
}

}  // namespace
}  // namespace orvane::host_input
