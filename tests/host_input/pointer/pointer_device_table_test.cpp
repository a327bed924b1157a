/*
 * Exercises the pointer device table, which registers each source's device with the router and
 * keeps the provider's counts. Each test owns one InputRouter and a table bound to it. Adds,
 * removals and deliveries go through the table, and the results are read back from the router's
 * catalog, inspect and stats and from the table's status.
 */
#include "host_input/pointer/pointer_device_table.hpp"

#include "host_input/core/input_router.hpp"
#include "host_input/linux/source_token_table.hpp"
#include "host_input/pointer/pointer_description.hpp"
#include "tests/host_input/pointer/pointer_expectations.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::host_input::pointer {
namespace {

using namespace pointer::test;

DeviceDescriptor mouse(std::string key = "x11:mouse") {
    return pointer_descriptor(std::move(key), "Mouse", {button(0), relative(0)}, PointerDomain::device);
}

std::vector<DeviceToken> tokens(const InputRouter& router) {
    std::vector<DeviceToken> out;
    for (const DeviceCatalogEntry& entry : router.catalog()) {
        out.push_back(entry.token);
    }
    return out;
}

class PointerDeviceTable : public ::testing::Test {
protected:
    InputRouter router;
    // Declared after router, so the router exists when the table is built and outlives it.
    DeviceTable table{router};
};

TEST_F(PointerDeviceTable, AddsOnceRegistersWithInitialStateAndCountsEachRegistration) {
    const ElementSample pressed[] = {at(button(0), 1)};
    table.add(7, mouse("x11:first"), pressed, 1);
    // Source 7 is already held, so this add is ignored: x11:second never reaches the catalog and
    // the added count stays at 2.
    table.add(7, mouse("x11:second"), nullptr, 0);
    // x11_source(7) is a different source from plain 7, so it registers.
    table.add(detail::x11_source(7), mouse("x11:third"), nullptr, 0);

    const std::vector<DeviceCatalogEntry> catalog = router.catalog();
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog[0].descriptor.key, "x11:first");
    EXPECT_EQ(catalog[1].descriptor.key, "x11:third");
    ElementSample held[4];
    std::uint64_t total = 0;
    // The one held sample is the initial state passed with the first add.
    ASSERT_EQ(router.inspect(catalog[0].token, held, 4, &total), 1u);
    EXPECT_EQ(held[0].element, button(0));
    EXPECT_EQ(table.status().devices_added, 2u);
    EXPECT_EQ(table.registered(), 2u);
}

TEST_F(PointerDeviceTable, RefusedRegistrationLeavesTheTableUnchangedAndPassesOn) {
    DeviceDescriptor bad = mouse();
    bad.elements.clear();
    // The router refuses a descriptor with no elements. The table must not keep the source, so the
    // later add of 3 succeeds.
    EXPECT_THROW(table.add(3, std::move(bad), nullptr, 0), std::invalid_argument);
    EXPECT_EQ(table.registered(), 0u);
    EXPECT_EQ(table.status().devices_added, 0u);
    // The source is still free.
    table.add(3, mouse(), nullptr, 0);
    EXPECT_EQ(table.registered(), 1u);
}

TEST_F(PointerDeviceTable, RemovesOnlyWhatItHoldsAndClearsEverything) {
    table.add(5, mouse("x11:a"), nullptr, 0);
    table.add(detail::x11_source(2), mouse("x11:b"), nullptr, 0);
    table.add(9, mouse("x11:c"), nullptr, 0);
    // Source 4 was never added, so nothing is removed or counted.
    table.remove(4);
    EXPECT_EQ(table.status().devices_removed, 0u);
    EXPECT_EQ(tokens(router).size(), 3u);

    table.remove(9);
    EXPECT_EQ(tokens(router), (std::vector<DeviceToken>{1, 2}));
    table.add(9, mouse("x11:d"), nullptr, 0);
    table.remove_all();
    EXPECT_TRUE(tokens(router).empty());
    EXPECT_EQ(table.registered(), 0u);
    // One earlier removal plus the three devices held at remove_all. The second remove_all finds
    // nothing, so the count stays.
    EXPECT_EQ(table.status().devices_removed, 4u);
    table.remove_all();
    EXPECT_EQ(table.status().devices_removed, 4u);
}

TEST_F(PointerDeviceTable, DeliversBatchesAndCountsRefusedOnesTwice) {
    table.add(5, mouse(), nullptr, 0);
    const ElementSample good[] = {at(button(0), 1), at(relative(0), -4)};
    // absolute(0) is not one of the mouse's elements, so the router refuses this whole batch, its
    // valid samples too.
    const ElementSample bad[] = {at(button(0), 0), at(absolute(0), 0.5f), at(relative(0), 1)};

    table.deliver(5, good, 2, 0);
    table.deliver(5, bad, 3, 0);
    table.deliver(5, good, 0, 0);  // empty: nothing happens
    table.deliver(6, good, 2, 0);  // not in the table
    const PointerProviderStatus status = table.status();
    // Delivered counts every sample offered to a held source: 2 + 3 = 5. The refused batch's 3 are
    // counted again as refused. The empty batch and unknown source 6 add nothing.
    EXPECT_EQ(status.samples_delivered, 5u);
    EXPECT_EQ(status.samples_refused, 3u);
    EXPECT_EQ(router.stats().accepted, 2u);
    EXPECT_EQ(router.stats().rejected, 1u);
}

TEST_F(PointerDeviceTable, ABatchStampedZeroIsStampedNow) {
    table.add(5, mouse(), nullptr, 0);
    const ElementSample later[] = {at(button(0), 1)};
    const ElementSample earlier[] = {at(button(0), 0)};
    // Stamp 0 is replaced by the current time, which is far past 1000 ns.
    table.deliver(5, later, 1, 0);
    // Older than the first batch's time, so the router finds it stale.
    table.deliver(5, earlier, 1, 1000);
    EXPECT_EQ(table.status().samples_refused, 1u);
    ElementSample held[2];
    std::uint64_t total = 0;
    EXPECT_EQ(router.inspect(tokens(router)[0], held, 2, &total), 1u);
}

}  // namespace
}  // namespace orvane::host_input::pointer
