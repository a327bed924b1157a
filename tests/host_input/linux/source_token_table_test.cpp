/*
 * Tests SourceTokenTable, which maps a provider's source numbers to the DeviceTokens the
 * InputRouter hands out when a device is registered. The table also keeps devices_added and
 * devices_removed in a status record of the caller's type. Every test runs once with
 * RouterCalls::unlocked and once with RouterCalls::locked. Each checks that the table, the
 * router's catalog and the status agree after add, remove, remove_all and with_source.
 */
#include "host_input/linux/source_token_table.hpp"

#include "tests/support/elements.hpp"

#include <gtest/gtest.h>

#include "tests/support/named_cases.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::host_input::detail {
namespace {

using tessera::test_support::PrintTo;

using tessera::test_support::el;
using tessera::test_support::make_device;

// The table is templated on its status record. This one holds the two counters the table keeps,
// plus submitted, which only the with_source callback changes.
struct Status {
    std::uint64_t devices_added = 0;
    std::uint64_t devices_removed = 0;
    std::uint64_t submitted = 0;
};

using Table = SourceTokenTable<Status>;

// Two key elements, codes 4 and 5. The descriptor key is what catalogue_keys reports, so it tells
// registrations apart.
DeviceDescriptor keys(std::string key) {
    return make_device(DeviceKind::keyboard, {el(ElementKind::key, 4), el(ElementKind::key, 5)}, std::move(key));
}

std::vector<std::string> catalogue_keys(const InputRouter& router) {
    std::vector<std::string> out;
    for (const DeviceCatalogEntry& entry : router.catalog()) {
        out.push_back(entry.descriptor.key);
    }
    return out;
}

struct LockingCase {
    const char* name;
    RouterCalls router_calls;
};

// Both ways of calling the router keep the same books.
class SourceTokenTableBooks : public testing::TestWithParam<LockingCase> {
protected:
    InputRouter router;
    // Declared after router, so the router already exists when the table is built on it, and it is
    // destroyed after the table.
    Table table{router, GetParam().router_calls};
};

TEST_P(SourceTokenTableBooks, AddRegistersTheDescriptorWithItsInitialState) {
    const ElementSample initial[] = {{el(ElementKind::key, 4), 1.0f}, {el(ElementKind::key, 5), 0.0f}};
    // The initial state has key 4 at 1.0 and key 5 at 0.0. The router then reports a single sample
    // through inspect, key 4's, out of the two given.
    ASSERT_TRUE(table.add(7, keys("a"), initial, 2));

    const std::optional<DeviceToken> token = table.token(7);
    ASSERT_TRUE(token.has_value());
    ElementSample held[4];
    std::uint64_t total = 0;
    ASSERT_EQ(router.inspect(*token, held, 4, &total), 1u);
    EXPECT_EQ(held[0].element, el(ElementKind::key, 4));
    EXPECT_EQ(table.status().devices_added, 1u);
    EXPECT_EQ(table.registered(), 1u);
}

TEST_P(SourceTokenTableBooks, AddOfARegisteredSourceKeepsTheFirstRegistration) {
    ASSERT_TRUE(table.add(7, keys("first"), nullptr, 0));
    const DeviceToken first = *table.token(7);

    // A second add for source 7 returns false, and the first token, catalog entry and count stay
    // as they were.
    EXPECT_FALSE(table.add(7, keys("second"), nullptr, 0));

    EXPECT_EQ(table.token(7), first);
    EXPECT_EQ(catalogue_keys(router), std::vector<std::string>{"first"});
    EXPECT_EQ(table.status().devices_added, 1u);
}

TEST_P(SourceTokenTableBooks, AddRefusedByTheRouterPassesTheErrorOnAndRecordsNothing) {
    DeviceDescriptor nameless = keys("nameless");
    nameless.name.clear();
    // An empty name makes the router throw std::invalid_argument. The table lets it through
    // without storing a token or counting an add.
    EXPECT_THROW(table.add(7, std::move(nameless), nullptr, 0), std::invalid_argument);

    EXPECT_FALSE(table.token(7).has_value());
    EXPECT_EQ(table.status().devices_added, 0u);
    // The table still works afterwards, so no lock was left taken.
    EXPECT_TRUE(table.add(7, keys("a"), nullptr, 0));
}

TEST_P(SourceTokenTableBooks, RemoveUnregistersOnlyRegisteredSources) {
    ASSERT_TRUE(table.add(1, keys("a"), nullptr, 0));
    ASSERT_TRUE(table.add(2, keys("b"), nullptr, 0));

    // Source 3 was never added, so removing it neither unregisters anything nor counts.
    table.remove(3);
    EXPECT_EQ(table.status().devices_removed, 0u);

    table.remove(1);
    EXPECT_EQ(catalogue_keys(router), std::vector<std::string>{"b"});
    EXPECT_FALSE(table.token(1).has_value());
    EXPECT_EQ(table.status().devices_removed, 1u);

    // Removing source 1 a second time finds nothing, so devices_removed stays at 1.
    table.remove(1);
    EXPECT_EQ(table.status().devices_removed, 1u);
}

TEST_P(SourceTokenTableBooks, RemoveAllEmptiesTheTableAndTheRouter) {
    // Bit 63 set over 5 places this source number at the top of the 64-bit range, next to small
    // ones. remove_all must unregister it like the others.
    const std::uint64_t x11_source = (std::uint64_t{1} << 63) | 5;
    ASSERT_TRUE(table.add(x11_source, keys("x11"), nullptr, 0));
    ASSERT_TRUE(table.add(4, keys("evdev-4"), nullptr, 0));
    ASSERT_TRUE(table.add(9, keys("evdev-9"), nullptr, 0));

    table.remove_all();

    EXPECT_TRUE(router.catalog().empty());
    EXPECT_EQ(table.registered(), 0u);
    EXPECT_EQ(table.status().devices_removed, 3u);
    // A second remove_all on the empty table counts nothing more.
    table.remove_all();
    EXPECT_EQ(table.status().devices_removed, 3u);
}

TEST_P(SourceTokenTableBooks, WithSourceRunsOnlyForARegisteredSource) {
    ASSERT_TRUE(table.add(7, keys("a"), nullptr, 0));
    // with_source hands the callback the source's token and the table's own status. submitted
    // reaching 1 therefore shows that the callback ran once, for source 7, and never for the
    // unknown source 8.
    const auto submit = [&](DeviceToken token, Status& status) {
        ++status.submitted;
        EXPECT_TRUE(router.submit({token, el(ElementKind::key, 5), 1.0f, 0}));
    };
    EXPECT_TRUE(table.with_source(7, submit));
    EXPECT_FALSE(table.with_source(8, submit));
    EXPECT_EQ(table.status().submitted, 1u);
}

// Each case's name becomes the suffix of the test name: unlocked or locked.
INSTANTIATE_TEST_SUITE_P(RouterCalls, SourceTokenTableBooks,
                         testing::Values(LockingCase{"unlocked", RouterCalls::unlocked},
                                         LockingCase{"locked", RouterCalls::locked}),
                         tessera::test_support::CaseName());

}  // namespace
}  // namespace orvane::host_input::detail
