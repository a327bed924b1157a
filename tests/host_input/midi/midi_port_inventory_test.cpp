// The worker's rescans over the fake port layer: the port list, key
// selection, and the endpoints it opens and closes.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host_input/core/element.hpp"
#include "host_input/core/midi_decoder.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/error_of.hpp"
#include "tests/support/midi_worker.hpp"
#include "tests/support/named_cases.hpp"
#include "tests/support/router_probes.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::CaseName;
using tessera::test_support::el;
using tessera::test_support::error_of;
using tessera::test_support::midi_port;
using tessera::test_support::PrintTo;
using Open = tessera::test_support::FakeMidiPortLayer::OpenResult;

// The status error for a selected identity that more than one listed port shares.
const char* const ambiguity = "Multiple endpoints have this identity; not opened automatically";

using MidiInventory = tessera::test_support::MidiWorker;

// Start-up names the client, asks the observer for both hardware and software ports, and reports
// the sequencer backend with no errors.
TEST_F(MidiInventory, StartUpNamesItsClientAndReportsTheSequencer) {
    EXPECT_EQ(layer->client_name(), "Tessera MIDI topology");
    const MidiObserverSettings settings = layer->observer_settings();
    EXPECT_TRUE(settings.track_hardware && settings.track_software);
    const MidiProviderStatus status = impl.status_report();
    EXPECT_EQ(status.backend, "ALSA (sequencer)");
    EXPECT_TRUE(status.safe_topology);
    EXPECT_EQ(status.pnp_status, "");
    EXPECT_EQ(status.errors, 0u);
}

// Five ports give four statuses, because Keys at clients 28 and 32 share one identity, which is
// marked ambiguous with the ambiguity error. The loopback and software transports are flagged as
// software ports, and an own display name replaces "device: port".
TEST_F(MidiInventory, ListsOneStatusPerIdentitySortedByIdentity) {
    MidiPort synth = midi_port(130, 0, "Synth", "Out");
    synth.transport = midi_transport_software;
    MidiPort through = midi_port(14, 0, "Midi Through", "Port-0");
    through.transport = midi_transport_loopback;
    MidiPort shown = midi_port(24, 1, "Pads", "Pads 2");
    shown.display_name = "Drum pads";
    layer->add_port(midi_port(28, 0, "Keys", "Keys In"));
    layer->add_port(synth);
    layer->add_port(through);
    layer->add_port(midi_port(32, 0, "Keys", "Keys In"));
    layer->add_port(shown);
    rescan();

    struct Expected {
        std::string key;
        std::string name;
        bool ambiguous;
        std::string error;
        bool software;
    };
    // Byte order: the length prefix "12" comes before "4".
    const std::vector<Expected> expected = {
        {"midi1:0:12:Midi Through6:Port-0", "Midi Through: Port-0", false, "", true},
        {"midi1:0:4:Keys7:Keys In", "Keys: Keys In", true, ambiguity, false},
        {"midi1:0:4:Pads6:Pads 2", "Drum pads", false, "", false},
        {"midi1:0:5:Synth3:Out", "Synth: Out", false, "", true},
    };
    // Nothing is selected, so no status is selected or holds a token and the router stays empty.
    const std::vector<MidiKeyStatus> ports = impl.ports();
    ASSERT_EQ(ports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MidiKeyStatus& status = ports[i];
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(status.key, expected[i].key);
        EXPECT_EQ(status.name, expected[i].name);
        EXPECT_EQ(status.ambiguous, expected[i].ambiguous);
        EXPECT_EQ(status.error, expected[i].error);
        EXPECT_EQ(status.software_port, expected[i].software);
        EXPECT_FALSE(status.selected);
        EXPECT_EQ(status.token, 0u);
    }
    EXPECT_TRUE(router.catalog().empty());
}

// A selected key with no port behind it stays selected but is not listed. Opening the port
// registers a router device built from it: backend "midi1", the identity as key, the display name,
// the full MIDI element list, and no rumble, vendor, product or pointer domain.
TEST_F(MidiInventory, ASelectedUniquePortOpensAsARouterDevice) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    layer->add_port(keys);
    const std::string key = select(keys);
    impl.select_ports({key, "midi1:0:7:Missing0:"});
    rescan();

    const std::vector<MidiKeyStatus> ports = impl.ports();
    ASSERT_EQ(ports.size(), 1u) << "a selected key without a port is not listed";
    const MidiKeyStatus& status = ports[0];
    EXPECT_TRUE(status.selected);
    EXPECT_EQ(status.error, "");
    ASSERT_NE(status.token, 0u);
    EXPECT_EQ(layer->open_inputs(20, 0), 1);
    // The local input port takes the name "libremidi input".
    EXPECT_EQ(layer->local_port_names(), std::vector<std::string>{"libremidi input"});

    const std::vector<DeviceCatalogEntry> catalog = router.catalog();
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].token, status.token);
    const DeviceDescriptor& device = catalog[0].descriptor;
    EXPECT_EQ(device.backend, "midi1");
    EXPECT_EQ(device.key, key);
    EXPECT_EQ(device.name, "Keys: Keys In");
    EXPECT_EQ(device.kind, DeviceKind::midi);
    EXPECT_EQ(device.elements, midi_element_list());
    EXPECT_FALSE(device.rumble || device.force_feedback);
    EXPECT_EQ(device.reported_type, "");
    EXPECT_EQ(device.vendor + device.product, 0);
    EXPECT_EQ(device.pointer_domain, PointerDomain::none);

    // Its messages reach the router once it is open.
    EXPECT_EQ(layer->send(20, 0, {0x90, 60, 127}), 1);
    EXPECT_EQ(tessera::test_support::values_of(router, status.token).at(el(ElementKind::midi_note, 60)), 1.0f);

    // A second rescan keeps the endpoint as it is.
    rescan();
    // Same token and still a single open: the rescan changed nothing.
    EXPECT_EQ(token_of(key), status.token);
    EXPECT_EQ(impl.status_report().endpoints_opened, 1u);
}

// Two Keys ports share the identity, so the selected key stays closed with the ambiguity error and
// neither port gets an input.
TEST_F(MidiInventory, AnAmbiguousIdentityOpensOnlyOnceItIsUnique) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    layer->add_port(midi_port(24, 0, "Keys", "Keys In"));
    const std::string key = select(midi_port(20, 0, "Keys", "Keys In"));
    rescan();
    ASSERT_NE(status_of(key), nullptr);
    EXPECT_TRUE(status_of(key)->selected && status_of(key)->ambiguous);
    EXPECT_EQ(status_of(key)->error, ambiguity);
    EXPECT_EQ(token_of(key), 0u);
    EXPECT_EQ(layer->open_inputs(20, 0) + layer->open_inputs(24, 0), 0);

    // With port 20 gone the identity is unique and port 24 opens; a third Keys port at 28 then
    // makes it ambiguous again, closing the endpoint and its device.
    layer->remove_port(20, 0);
    rescan();
    EXPECT_FALSE(status_of(key)->ambiguous);
    EXPECT_EQ(status_of(key)->error, "");
    EXPECT_NE(token_of(key), 0u);
    EXPECT_EQ(layer->open_inputs(24, 0), 1);

    // A second port with the identity closes the endpoint again.
    layer->add_port(midi_port(28, 0, "Keys", "Keys In"));
    rescan();
    EXPECT_EQ(token_of(key), 0u);
    EXPECT_TRUE(router.catalog().empty());
}

// A removal drops the port's status and closes its endpoint while the Pads device stays; the empty
// selection then closes the rest, for two opens and two closes.
TEST_F(MidiInventory, AVanishedOrDeselectedPortClosesItsEndpoint) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    const MidiPort pads = midi_port(24, 0, "Pads", "Pads In");
    layer->add_port(keys);
    layer->add_port(pads);
    impl.select_ports({midi_endpoint_identity(keys), midi_endpoint_identity(pads)});
    rescan();
    ASSERT_EQ(router.catalog().size(), 2u);

    layer->remove_port(20, 0);
    rescan();
    EXPECT_EQ(status_of(midi_endpoint_identity(keys)), nullptr);
    EXPECT_EQ(layer->open_inputs(20, 0), 0);
    EXPECT_EQ(router_devices(), std::vector<DeviceToken>{token_of(midi_endpoint_identity(pads))});

    impl.select_ports({});
    rescan();
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(token_of(midi_endpoint_identity(pads)), 0u);
    const MidiProviderStatus status = impl.status_report();
    EXPECT_EQ(status.endpoints_opened, 2u);
    EXPECT_EQ(status.endpoints_closed, 2u);
}

// Between two rescans the port leaves client 20 and returns at client 36, port 2: the identity
// matches, so the endpoint reopens there with a new token and the old address reaches nothing.
TEST_F(MidiInventory, AReplugUnderNewHandlesKeepsTheIdentityAndReopens) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    const std::string key = select(midi_port(20, 0, "Keys", "Keys In"));
    rescan();
    const DeviceToken before = token_of(key);
    ASSERT_NE(before, 0u);

    // Out and back in between two rescans: same identity, other handles.
    layer->remove_port(20, 0);
    layer->add_port(midi_port(36, 2, "Keys", "Keys In"));
    rescan();
    const DeviceToken after = token_of(key);
    EXPECT_NE(after, 0u);
    EXPECT_NE(after, before);
    EXPECT_EQ(router_devices(), std::vector<DeviceToken>{after});
    EXPECT_EQ(layer->open_inputs(36, 2), 1);
    EXPECT_EQ(layer->send(20, 0, {0x90, 1, 1}), 0);
}

// Removed and added back at client 20, port 0, the port looks the same in the listing, yet the
// endpoint is closed and reopened: one close, two opens.
TEST_F(MidiInventory, APortMadeAnewAtTheSameAddressIsClosedAndOpenedAgain) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    layer->add_port(keys);
    const std::string key = select(keys);
    rescan();
    const DeviceToken before = token_of(key);
    ASSERT_NE(before, 0u);

    // Gone and back between two rescans at the same client and port: the
    // old port's connection went with it.
    layer->remove_port(20, 0);
    layer->add_port(keys);
    rescan();
    const DeviceToken after = token_of(key);
    EXPECT_NE(after, 0u);
    EXPECT_NE(after, before);
    EXPECT_EQ(router_devices(), std::vector<DeviceToken>{after});
    EXPECT_EQ(layer->open_inputs(20, 0), 1);
    MidiProviderStatus status = impl.status_report();
    EXPECT_EQ(status.endpoints_opened, 2u);
    EXPECT_EQ(status.endpoints_closed, 1u);

    // Only a removal does it: another port coming, or nothing, leaves it open.
    layer->add_port(midi_port(24, 0, "Pads", "Pads In"));
    rescan();
    rescan();
    // After two more rescans the token and the open count are unchanged.
    EXPECT_EQ(token_of(key), after);
    status = impl.status_report();
    EXPECT_EQ(status.endpoints_opened, 2u);
}

// A port_removed fired while the listing is taken makes the rescan drop that listing and keep the
// endpoint; the removal is not lost, so the next rescan closes and reopens it with a new token.
TEST_F(MidiInventory, ARemovalDuringADroppedInventoryStillReopensTheEndpoint) {
    const MidiPort keys = midi_port(20, 0, "Keys", "Keys In");
    layer->add_port(keys);
    const std::string key = select(keys);
    rescan();
    const DeviceToken before = token_of(key);
    ASSERT_NE(before, 0u);

    // The observer reports the port gone (and back) while the inventory is taken.
    const MidiObserverSettings observer = layer->observer_settings();
    layer->during_next_listing([&] { observer.port_removed(keys); });
    rescan();
    EXPECT_EQ(token_of(key), before) << "the inventory taken mid-change was dropped";
    rescan();
    EXPECT_NE(token_of(key), 0u);
    EXPECT_NE(token_of(key), before);
    EXPECT_EQ(layer->open_inputs(20, 0), 1);
}

// A failed endpoint is closed and opened again within one rescan, counting one error, one close
// and two opens.
TEST_F(MidiInventory, AnEndpointThatReportedAnErrorReopensInTheSameRescan) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    const std::string key = select(midi_port(20, 0, "Keys", "Keys In"));
    rescan();
    const DeviceToken before = token_of(key);
    ASSERT_EQ(layer->fail(20, 0), 1);
    rescan();
    EXPECT_NE(token_of(key), 0u);
    EXPECT_NE(token_of(key), before);
    EXPECT_EQ(router_devices(), std::vector<DeviceToken>{token_of(key)});
    const MidiProviderStatus status = impl.status_report();
    EXPECT_EQ(status.endpoints_opened, 2u);
    EXPECT_EQ(status.endpoints_closed, 1u);
    EXPECT_EQ(status.errors, 1u);
}

// One open failure: the fake's open result and the error that the port's status must show.
struct OpenFailureCase {
    const char* name;
    Open result;
    const char* error;
};

class MidiOpenFailure : public tessera::test_support::MidiWorker,
                        public testing::WithParamInterface<OpenFailureCase> {};

// A failed open leaves no token, no device and no opened count; the error stays through a retry
// and clears only once the fake opens the port.
TEST_P(MidiOpenFailure, BecomesThePortsStatusUntilARescanOpensIt) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    layer->set_open_result(20, 0, GetParam().result);
    const std::string key = select(midi_port(20, 0, "Keys", "Keys In"));
    rescan();
    EXPECT_EQ(status_of(key)->error, GetParam().error);
    EXPECT_EQ(token_of(key), 0u);
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(impl.status_report().endpoints_opened, 0u);
    rescan();
    EXPECT_EQ(status_of(key)->error, GetParam().error) << "tried again, failed again";

    layer->set_open_result(20, 0, Open::opens);
    rescan();
    EXPECT_EQ(status_of(key)->error, "");
    EXPECT_NE(token_of(key), 0u);
    EXPECT_EQ(router.catalog().size(), 1u);
}

// A refusal and an endpoint left closed give different messages.
INSTANTIATE_TEST_SUITE_P(
    Open, MidiOpenFailure,
    testing::Values(OpenFailureCase{"refused", Open::refused, "MIDI endpoint could not be opened (possibly in use)"},
                    OpenFailureCase{"left_closed", Open::stays_closed, "MIDI backend did not open the endpoint"}),
    CaseName());

// Empty names give the identity "midi1:0:0:0:". The router's refusal becomes the port's error, and
// no input is left open on the port.
TEST_F(MidiInventory, APortTheRouterRefusesShowsTheRoutersMessage) {
    // No name at all: the router takes no device without one.
    layer->add_port(midi_port(20, 0, "", ""));
    const std::string key = select(midi_port(20, 0, "", ""));
    rescan();
    ASSERT_NE(status_of(key), nullptr);
    EXPECT_FALSE(status_of(key)->error.empty());
    EXPECT_EQ(token_of(key), 0u);
    EXPECT_EQ(layer->open_inputs(20, 0), 0);
    EXPECT_TRUE(router.catalog().empty());
}

// 64 ports fit; a 65th makes the rescan throw "MIDI inventory exceeds device limit", which in the
// provider ends the worker.
TEST_F(MidiInventory, ALargerInventoryThanTheRouterCanHoldEndsTheWorker) {
    std::vector<MidiPort> ports;
    for (std::uint64_t client = 0; client < 64; ++client) {
        ports.push_back(midi_port(20 + client, 0, "Keys", "Keys " + std::to_string(client)));
    }
    layer->set_ports_silently(ports);
    EXPECT_NO_THROW(rescan());
    EXPECT_EQ(impl.ports().size(), 64u);

    ports.push_back(midi_port(200, 0, "Keys", "One too many"));
    layer->set_ports_silently(ports);
    EXPECT_EQ(error_of([&] { rescan(); }), "MIDI inventory exceeds device limit");
}

// Bumping the signal's generation while the listing is taken drops that listing: the address table
// keeps its generation and the list still shows Keys. The next rescan takes Pads and brings the
// table's generation up to the signal's.
TEST_F(MidiInventory, AnInventoryTakenWhileTheTopologyMovesIsDropped) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    rescan();
    const EndpointAddressTable table = impl.addresses;
    layer->during_next_listing([&] { impl.signal->generation.fetch_add(1); });
    layer->set_ports_silently({midi_port(24, 0, "Pads", "Pads In")});
    rescan();
    EXPECT_EQ(impl.addresses.generation, table.generation);
    ASSERT_EQ(impl.ports().size(), 1u);
    EXPECT_EQ(impl.ports()[0].key, midi_endpoint_identity(midi_port(20, 0, "Keys", "Keys In")));

    rescan();
    ASSERT_EQ(impl.ports().size(), 1u);
    EXPECT_EQ(impl.ports()[0].key, midi_endpoint_identity(midi_port(24, 0, "Pads", "Pads In")));
    EXPECT_EQ(impl.addresses.generation, impl.signal->generation.load());
}

// One selection attempt: its keys and the expected error text.
struct SelectionCase {
    const char* name;
    std::vector<std::string> keys;
    const char* error;  // empty: accepted
};

// Each key is its index in decimal padded with 'k' to the length, e.g. index 12 at length 8 gives
// "12kkkkkk"; resize also truncates, so at length 1 the two-digit indices keep only their first
// digit.
std::vector<std::string> distinct_keys(std::size_t count, std::size_t length) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = std::to_string(i);
        key.resize(length, 'k');
        keys.push_back(key);
    }
    return keys;
}

// Limits: up to 64 keys, each up to 1024 bytes; empty keys, repeats, tab, DEL and line feed are
// refused, while bytes above 0x7F pass.
TEST_F(MidiInventory, SelectionChecksItsKeysAndKeepsThePreviousOneWhenRefused) {
    const char* const too_many = "Too many selected MIDI ports";
    const char* const invalid = "Invalid MIDI port selection";
    const SelectionCase cases[] = {
        {"nothing", {}, ""},
        {"64 keys", distinct_keys(64, 8), ""},
        {"65 keys", distinct_keys(65, 8), too_many},
        {"a key of 1024 bytes", distinct_keys(1, 1024), ""},
        {"a key of 1025 bytes", distinct_keys(1, 1025), invalid},
        {"an empty key", {"a", ""}, invalid},
        {"the same key twice", {"a", "b", "a"}, invalid},
        {"a tab", {"a\tb"}, invalid},
        {"a delete byte", {"a\x7f"}, invalid},
        {"a line feed", {"a\n"}, invalid},
        {"UTF-8 text",
         {"midi1:0:5:Caf\xc3\xa9"
          "1:x",
          "\xe2\x82\xac"},
         ""},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the selection {"before"}; an accepted one replaces it and raises
        // selection_counter by one, a refused one leaves both as they were.
        impl.select_ports({"before"});
        const std::uint64_t counter = impl.selection_counter;
        EXPECT_EQ(error_of([&] { impl.select_ports(c.keys); }), c.error);
        // An empty error text means the case is accepted.
        if (*c.error == '\0') {
            EXPECT_EQ(impl.selected_keys, c.keys);
            EXPECT_EQ(impl.selection_counter, counter + 1);
        } else {
            EXPECT_EQ(impl.selected_keys, std::vector<std::string>{"before"});
            EXPECT_EQ(impl.selection_counter, counter);
        }
    }
    // 65 keys of length 1 are both too many and repeated, so only the exception type is checked.
    EXPECT_THROW(impl.select_ports(distinct_keys(65, 1)), std::invalid_argument);
    EXPECT_THROW(impl.select_ports({""}), std::invalid_argument);
}

// finish is the worker's exit path; running is set first, as a live worker would have it.
TEST_F(MidiInventory, TheExitPathClosesEverythingAndKeepsTheListWithoutTokens) {
    layer->add_port(midi_port(20, 0, "Keys", "Keys In"));
    const std::string key = select(midi_port(20, 0, "Keys", "Keys In"));
    rescan();
    ASSERT_NE(token_of(key), 0u);
    impl.status.running = true;

    // After finish the endpoint, device and observer are gone, role statuses are cleared, and the
    // list keeps its entry and selection but no token.
    finish();
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(layer->open_inputs(20, 0), 0);
    EXPECT_FALSE(layer->observer_alive());
    const std::vector<MidiKeyStatus> ports = impl.ports();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].key, key);
    EXPECT_TRUE(ports[0].selected);
    EXPECT_EQ(ports[0].token, 0u);
    EXPECT_TRUE(impl.role_statuses.empty());
    const MidiProviderStatus status = impl.status_report();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.endpoints_closed, 1u);
    // A stopped provider refuses a selection with a runtime_error.
    EXPECT_EQ(error_of([&] { impl.select_ports({key}); }), "MIDI provider stopped");
    EXPECT_THROW(impl.select_ports({key}), std::runtime_error);
    // A bad selection is still refused as bad first.
    EXPECT_EQ(error_of([&] { impl.select_ports({""}); }), "Invalid MIDI port selection");
}

}  // namespace
}  // namespace orvane::host_input
