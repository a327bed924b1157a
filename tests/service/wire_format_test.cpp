/*
 * Pins the exact compact JSON that the wire format functions produce for provider status, MIDI
 * ports, inspection samples and displays. Each test builds its input, serialises it with compact
 * and compares the whole string. QJsonDocument writes object keys sorted, so every expected string
 * lists them alphabetically. distinct_report gives each provider its own values, so a provider
 * built from another provider's status fails to match.
 */
#include "service/wire_format.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <vector>

#include "tests/support/named_cases.hpp"

namespace tessera::setup {
namespace {

namespace hi = orvane::host_input;

using test_support::CaseName;
using test_support::PrintTo;

// Compact form: no spaces or newlines in the compared text.
QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Every provider's running flag and error text set apart from the others, so
// a provider object read from the wrong status shows.
ProviderStatusReport distinct_report() {
    ProviderStatusReport report;
    // keyboard and pointer are running and show their message as "error"; controller and midi are
    // stopped and show last_error.
    report.keyboard.running = true;
    report.keyboard.backend = "keyboard backend";
    report.keyboard.message = "keyboard message";
    report.controller.running = false;
    report.controller.last_error = "controller error";
    report.pointer.running = true;
    report.pointer.backend = "pointer backend";
    report.pointer.message = "pointer message";
    report.midi.running = false;
    report.midi.backend = "midi backend";
    report.midi.last_error = "midi error";
    // backend and pnp_status appear in none of the expected objects, so they are pinned as not
    // sent.
    report.midi.pnp_status = "midi pnp";
    return report;
}

struct ProviderCase {
    const char* name;
    SetupProvider provider;
    const char* json;
};

class ProviderObject : public testing::TestWithParam<ProviderCase> {};

TEST_P(ProviderObject, CarriesItsOwnRunningFlagAndErrorText) {
    // provider_shown then provider_json must yield exactly the case's object from the shared
    // report.
    EXPECT_EQ(compact(provider_json(provider_shown(GetParam().provider, distinct_report()))), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    WireFormat, ProviderObject,
    testing::Values(ProviderCase{"Keyboard", SetupProvider::keyboard,
                                 R"({"error":"keyboard message","id":"keyboard","running":true})"},
                    ProviderCase{"Controller", SetupProvider::controller,
                                 R"({"error":"controller error","id":"controller","running":false})"},
                    ProviderCase{"Pointer", SetupProvider::pointer,
                                 R"({"error":"pointer message","id":"pointer","running":true})"},
                    ProviderCase{"Midi", SetupProvider::midi, R"({"error":"midi error","id":"midi","running":false})"}),
    CaseName());

TEST(WireFormat, MidiPortCarriesItsIdentityAndSelection) {
    hi::MidiKeyStatus port;
    port.key = "midi1:3:abc";
    // Non-ASCII UTF-8 bytes, which must come out unchanged.
    port.name = "Keys 25 \xC3\xA9";
    port.selected = true;
    port.ambiguous = false;
    // 2^64 − 1. It is sent as a decimal string, since a JSON number held as a double loses
    // precision above 2^53.
    port.token = 18446744073709551615ull;
    port.error = "busy";
    // software_port is set but absent from the expected object.
    port.software_port = true;
    EXPECT_EQ(compact(midi_port_json(port)),
              "{\"ambiguous\":false,\"error\":\"busy\",\"key\":\"midi1:3:abc\",\"name\":\"Keys 25 \xC3\xA9\","
              "\"selected\":true,\"token\":\"18446744073709551615\"}");
}

TEST(WireFormat, InspectionListsValuesThenCoordinatesWithTheirTotal) {
    // Element fields are kind, index, channel. For example, {midi_note, 60, 15} is written as
    // channel 15, index 60, kind 6, with the kind as the enum's integer value.
    const std::vector<hi::ElementSample> values = {{{hi::ElementKind::midi_note, 60, 15}, 0.5f},
                                                   {{hi::ElementKind::axis, 2, 0}, -1.0f}};
    hi::CoordinateSample coordinate;
    coordinate.element = {hi::ElementKind::absolute, 1, 0};
    coordinate.value = 0.25f;
    coordinate.total = 3.5;
    coordinate.valid = true;
    // 7 is written as the top-level total. -1.0f is written as -1, and coordinates come first only
    // because keys are sorted.
    EXPECT_EQ(compact(inspection_json(values, 7, {coordinate})),
              R"({"coordinates":[{"element":{"channel":0,"index":1,"kind":4},"total":3.5,"valid":true,"value":0.25}],)"
              R"("total":7,"values":[{"element":{"channel":15,"index":60,"kind":6},"value":0.5},)"
              R"({"element":{"channel":0,"index":2,"kind":2},"value":-1}]})");
}

TEST(WireFormat, DisplayCarriesEveryMember) {
    // The inner fields are id, name, x, y, width, height; then primary false and available true. A
    // negative x, a display left of the origin, must keep its sign.
    const ListedDisplay display{{"x11:DP-1:ab", "Dell U2415", -1920, 20, 1920, 1200}, false, true};
    EXPECT_EQ(compact(display_json(display)),
              R"({"available":true,"height":1200,"id":"x11:DP-1:ab","name":"Dell U2415","primary":false,)"
              R"("width":1920,"x":-1920,"y":20})");
}

}  // namespace
}  // namespace tessera::setup
