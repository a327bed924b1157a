/*
 * Exercises SourceTable, which maps numeric source ids to keyboards registered in an InputRouter
 * and passes their key changes on as HID usages. Each case adds sources with add, feeds on_key
 * with a source, a usage and a down state, then checks the router's catalog and held values, the
 * table's status counters and the lines written to the trace file. Trace lines build up in one
 * file across cases, so each case reads only the lines after the count taken in SetUp, and the
 * file is removed once the whole suite ends.
 */
#include "host_input/keyboard/keyboard_source_table.hpp"

#include "host_input/core/input_router.hpp"
#include "tests/host_input/keyboard/trace_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::host_input::keyboard {
namespace {

using testing::ElementsAre;

constexpr std::uint16_t usage_a = 4;
constexpr std::uint16_t usage_b = 5;
constexpr std::uint16_t usage_i = 12;
constexpr std::uint16_t usage_l = 15;
constexpr std::uint16_t usage_f9 = 66;
constexpr std::uint16_t usage_right = 79;
constexpr std::uint16_t usage_up = 82;

class KeyboardSourceTable : public testing::Test {
protected:
    void SetUp() override { trace_start_ = test::traced_line_count(); }
    static void TearDownTestSuite() { test::remove_trace_file(); }

    // The lines this case traced.
    std::vector<std::string> traced() const { return test::traced_lines(trace_start_); }

    // A keyboard with only A, B, I, L, F9, Right and Up.
    DeviceToken add_small(std::uint64_t source) {
        // Every key starts up at 0.0, so the keyboard registers with nothing held.
        const ElementSample keys[] = {
            {{ElementKind::key, usage_a, 0}, 0.0f},  {{ElementKind::key, usage_b, 0}, 0.0f},
            {{ElementKind::key, usage_i, 0}, 0.0f},  {{ElementKind::key, usage_l, 0}, 0.0f},
            {{ElementKind::key, usage_f9, 0}, 0.0f}, {{ElementKind::key, usage_right, 0}, 0.0f},
            {{ElementKind::key, usage_up, 0}, 0.0f}};
        table.add(source, "linux:1234:abcd:Small", "Small", keys, std::size(keys));
        // The token is read from the catalog's last entry, the one this add just registered.
        return router.catalog().back().token;
    }

    InputRouter router;
    SourceTable table{router};
    std::size_t trace_start_ = 0;
};

TEST_F(KeyboardSourceTable, AddWithoutSamplesRegistersEveryTableKey) {
    // With no samples, the keyboard gets the whole 96-key table.
    table.add(7, "x11:Virtual core XTEST keyboard", "Virtual core XTEST keyboard", nullptr, 0);

    const std::vector<DeviceCatalogEntry> catalog = router.catalog();
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].descriptor.backend, "keyboard");
    EXPECT_EQ(catalog[0].descriptor.key, "x11:Virtual core XTEST keyboard");
    EXPECT_EQ(catalog[0].descriptor.elements.size(), 96u);
    EXPECT_EQ(table.status().devices_added, 1u);
}

TEST_F(KeyboardSourceTable, AddWithSamplesRegistersTheirElementsAndValues) {
    const ElementSample keys[] = {{{ElementKind::key, usage_a, 0}, 1.0f}, {{ElementKind::key, 41, 0}, 0.0f}};
    // Only A is sampled down, so inspect reports one held key; Escape (41) is registered but up.
    table.add(3, "linux:0001:0001:Example keyboard", "Example keyboard", keys, 2);

    const std::vector<DeviceCatalogEntry> catalog = router.catalog();
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_THAT(catalog[0].descriptor.elements,
                ElementsAre(Element{ElementKind::key, usage_a, 0}, Element{ElementKind::key, 41, 0}));
    ElementSample held[2];
    std::uint64_t total = 0;
    ASSERT_EQ(router.inspect(catalog[0].token, held, 2, &total), 1u);
    EXPECT_EQ(held[0].element.index, usage_a);
}

TEST_F(KeyboardSourceTable, AddingARegisteredSourceChangesNothing) {
    const DeviceToken token = add_small(3);
    // A second add for source 3 is ignored whatever its key and name: the first token stays and
    // devices_added stays at 1.
    table.add(3, "linux:other", "Other", nullptr, 0);

    ASSERT_EQ(router.catalog().size(), 1u);
    EXPECT_EQ(router.catalog()[0].token, token);
    EXPECT_EQ(table.status().devices_added, 1u);
}

TEST_F(KeyboardSourceTable, KeysOutsideTheTableOrOfUnknownSourcesReachNothing) {
    add_small(3);
    table.on_key(3, 57, true, 0);       // Caps Lock's usage has no row
    table.on_key(4, usage_a, true, 0);  // no such source

    // Neither event reaches the router or the counters, because an unknown usage or an unknown
    // source is dropped before anything is counted.
    EXPECT_EQ(router.stats().accepted, 0u);
    EXPECT_EQ(router.stats().rejected, 0u);
    EXPECT_EQ(table.status().key_events, 0u);
}

TEST_F(KeyboardSourceTable, CountsEveryKeyEventAndThoseTheRouterRefuses) {
    const DeviceToken token = add_small(3);
    table.on_key(3, usage_a, true, 0);
    table.on_key(3, 6, true, 0);  // C: a table key this keyboard lacks

    // key_events counts both events. The router refuses C because the keyboard was registered
    // without it, which counts one rejection, and only A ends up held.
    EXPECT_EQ(table.status().key_events, 2u);
    EXPECT_EQ(table.status().rejected, 1u);
    ElementSample held[4];
    std::uint64_t total = 0;
    ASSERT_EQ(router.inspect(token, held, 4, &total), 1u);
    EXPECT_EQ(held[0].element.index, usage_a);
    EXPECT_EQ(held[0].value, 1.0f);
}

// Only the accepted F9 press traces a marker; its release and the press of A trace nothing.
TEST_F(KeyboardSourceTable, TracesAnF9MarkerOncePerAcceptedPress) {
    const DeviceToken token = add_small(3);
    table.on_key(3, usage_f9, true, 0);
    table.on_key(3, usage_f9, false, 0);
    table.on_key(3, usage_a, true, 0);

    EXPECT_THAT(traced(), ElementsAre("marker source=3 device=" + std::to_string(token) + " key=F9"));
}

TEST_F(KeyboardSourceTable, TracesNoMarkerForARefusedF9) {
    // Source 3 has the full table, but the F9 goes to source 4, which registered only A. The
    // router refuses it, giving 1 rejection and no marker.
    table.add(3, "linux:1:2:no f9", "No F9", nullptr, 0);
    const ElementSample only_a[] = {{{ElementKind::key, usage_a, 0}, 0.0f}};
    table.add(4, "linux:1:2:only a", "Only A", only_a, 1);
    table.on_key(4, usage_f9, true, 0);

    EXPECT_TRUE(traced().empty());
    EXPECT_EQ(table.status().rejected, 1u);
}

// I, L, Up and Right are traced on press and on release with their usage. J and Down appear with
// accepted=0 even though they were refused, while B, which is outside the traced set, writes
// nothing.
TEST_F(KeyboardSourceTable, TracesEveryChangeOfIjklAndTheArrowsAcceptedOrNot) {
    const DeviceToken token = add_small(3);
    const std::string device = " device=" + std::to_string(token);
    table.on_key(3, usage_i, true, 0);
    table.on_key(3, usage_l, false, 0);
    table.on_key(3, usage_up, true, 0);
    table.on_key(3, usage_right, false, 0);
    table.on_key(3, 13, true, 0);  // J, which this keyboard lacks: refused, still traced
    table.on_key(3, 81, true, 0);  // Down, likewise
    table.on_key(3, usage_b, true, 0);

    EXPECT_THAT(traced(), ElementsAre("raw source=3" + device + " hid=12 down=1 accepted=1",
                                      "raw source=3" + device + " hid=15 down=0 accepted=1",
                                      "raw source=3" + device + " hid=82 down=1 accepted=1",
                                      "raw source=3" + device + " hid=79 down=0 accepted=1",
                                      "raw source=3" + device + " hid=13 down=1 accepted=0",
                                      "raw source=3" + device + " hid=81 down=1 accepted=0"));
}

TEST_F(KeyboardSourceTable, RemoveAndRemoveAllUnregister) {
    add_small(3);
    add_small(9);
    // A source id with the top bit set is stored and removed like any other.
    table.add((std::uint64_t{1} << 63) | 5, "x11:k", "k", nullptr, 0);

    table.remove(9);
    // Source 10 was never added, so removing it changes nothing and only one removal counts.
    table.remove(10);
    EXPECT_EQ(router.catalog().size(), 2u);
    EXPECT_EQ(table.status().devices_removed, 1u);

    // remove_all unregisters the two keyboards left, bringing removals to 3, and empties the
    // table, so a later key for source 3 is dropped uncounted.
    table.remove_all();
    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(table.status().devices_removed, 3u);
    table.on_key(3, usage_a, true, 0);
    EXPECT_EQ(table.status().key_events, 0u);
}

}  // namespace
}  // namespace orvane::host_input::keyboard
