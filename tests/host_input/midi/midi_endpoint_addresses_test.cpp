/*
 * Tests `update_addresses`, which gives each `EndpointAddress` in a table an id from `next_id`.
 * The first call numbers ports in sorted address order. Repeating the same generation with the
 * same set of ports, in any order, changes nothing and returns false. Any other call renumbers
 * every port with fresh ids. Too many ports, duplicates or exhausted ids throw and leave the table
 * as it was.
 */
#include "host_input/midi/midi_endpoint_addresses.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/error_of.hpp"

namespace orvane::host_input {
namespace {

using midi_detail::update_addresses;

// Defaults for identity and API, so most calls differ only in client and port.
EndpointAddress address(std::uint64_t client, std::uint64_t port,
                        std::string identity = "midi1:0:0:0:", std::int32_t api = 2) {
    return {api, client, port, std::move(identity)};
}

std::vector<std::uint64_t> ids_of(const EndpointAddressTable& table) {
    std::vector<std::uint64_t> ids;
    for (const EndpointId& id : table.ids) {
        ids.push_back(id.id);
    }
    return ids;
}

TEST(MidiEndpointAddresses, OrdersByApiClientPortThenIdentity) {
    // The API is compared first: API 2 sorts before 3 whatever the client, port or identity.
    EXPECT_LT(address(9, 9, "z", 2), address(0, 0, "a", 3));
    EXPECT_LT(address(1, 9), address(2, 0));
    EXPECT_LT(address(1, 1, "b"), address(1, 2, "a"));
    EXPECT_LT(address(1, 1, "ab"), address(1, 1, "abc"));
    // Identities compare byte by byte, so 'B' (0x42) sorts before 'a' (0x61).
    EXPECT_LT(address(1, 1, "B"), address(1, 1, "a"));
    // A negative API sorts as a large unsigned number.
    EXPECT_LT(address(0, 0, "", 2), address(0, 0, "", -1));
    EXPECT_EQ(address(1, 1, "a"), address(1, 1, "a"));
}

TEST(MidiEndpointAddresses, FirstRefreshNumbersPortsInAddressOrder) {
    EndpointAddressTable table;
    // The ports are sorted to 20, 24, 130 and given ids 1, 2 and 3, leaving `next_id` at 4. 130
    // sorts as a number after 24, not as text.
    ASSERT_TRUE(update_addresses(table, {address(130, 0, "c"), address(20, 0, "a"), address(24, 1, "b")}, 1));
    EXPECT_EQ(table.generation, 1u);
    EXPECT_EQ(table.next_id, 4u);
    EXPECT_EQ(ids_of(table), (std::vector<std::uint64_t>{1, 2, 3}));
    ASSERT_EQ(table.ids.size(), 3u);
    EXPECT_EQ(table.ids[0].client, 20u);
    EXPECT_EQ(table.ids[0].identity, "a");
    EXPECT_EQ(table.ids[2].client, 130u);
    EXPECT_EQ(table.entries[1], address(24, 1, "b"));
}

TEST(MidiEndpointAddresses, SameGenerationAndPortsKeepEveryId) {
    EndpointAddressTable table;
    ASSERT_TRUE(update_addresses(table, {address(20, 0), address(24, 0)}, 3));
    // Same generation and the same ports in reverse order: returns false, the ids stay 1 and 2,
    // and `next_id` stays 3.
    EXPECT_FALSE(update_addresses(table, {address(24, 0), address(20, 0)}, 3));
    EXPECT_EQ(ids_of(table), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(table.next_id, 3u);
}

TEST(MidiEndpointAddresses, AnyChangeRenumbersEveryPort) {
    EndpointAddressTable table;
    ASSERT_TRUE(update_addresses(table, {address(20, 0), address(24, 0), address(28, 0)}, 2));

    // A fourth port arrives between the others: all four get fresh ids.
    ASSERT_TRUE(update_addresses(table, {address(28, 0), address(20, 0), address(24, 0), address(22, 0)}, 3));
    // Ids 1 to 3 are never reused. The new order is 20, 22, 24, 28, so 22 takes the second id, 5.
    EXPECT_EQ(ids_of(table), (std::vector<std::uint64_t>{4, 5, 6, 7}));
    EXPECT_EQ(table.ids[1].client, 22u);

    // A new generation rebuilds even with the same ports.
    ASSERT_TRUE(update_addresses(table, {address(20, 0), address(22, 0), address(24, 0), address(28, 0)}, 4));
    EXPECT_EQ(ids_of(table), (std::vector<std::uint64_t>{8, 9, 10, 11}));

    // So does the same generation with other ports.
    ASSERT_TRUE(update_addresses(table, {address(20, 0)}, 4));
    EXPECT_EQ(ids_of(table), (std::vector<std::uint64_t>{12}));

    // An empty inventory hands out nothing.
    ASSERT_TRUE(update_addresses(table, {}, 5));
    // Returns true but hands out no id, so `next_id` stays at 13 while the generation advances to
    // 5.
    EXPECT_TRUE(table.ids.empty() && table.entries.empty());
    EXPECT_EQ(table.next_id, 13u);
    EXPECT_EQ(table.generation, 5u);
}

std::string error_of(EndpointAddressTable& table, std::vector<EndpointAddress> addresses, std::uint64_t g) {
    return tessera::test_support::error_of([&] { update_addresses(table, std::move(addresses), g); });
}

TEST(MidiEndpointAddresses, RefusesTooManyRepeatedOrUnnumberablePortsAndStaysAsItWas) {
    EndpointAddressTable table;
    ASSERT_TRUE(update_addresses(table, {address(20, 0)}, 1));
    const std::vector<std::uint64_t> before = ids_of(table);

    std::vector<EndpointAddress> many;
    // 65 ports are refused, while the same list minus one (64 ports) is accepted by a fresh table.
    for (std::uint64_t client = 0; client < 65; ++client) {
        many.push_back(address(client, 0));
    }
    EXPECT_EQ(error_of(table, many, 2), "MIDI endpoint capacity exceeded");
    // Too many ports and duplicates throw `std::invalid_argument`; running out of ids throws
    // `std::runtime_error`.
    EXPECT_THROW(update_addresses(table, many, 2), std::invalid_argument);
    many.pop_back();
    EndpointAddressTable full;
    EXPECT_TRUE(update_addresses(full, many, 1));

    // `address(20, 0, "x")` differs from 20:0 by identity and is not itself a duplicate; the two
    // 21:0 entries are, even though they are not adjacent.
    EXPECT_EQ(error_of(table, {address(21, 0), address(20, 0, "x"), address(21, 0)}, 2),
              "Duplicate MIDI endpoint address");
    EXPECT_THROW(update_addresses(table, {address(21, 0), address(21, 0)}, 2), std::invalid_argument);

    // With `next_id` at max−2, three ports would need ids up to max and push `next_id` past the
    // largest value. Two ports take max−2 and max−1 and leave `next_id` at max.
    table.next_id = std::numeric_limits<std::uint64_t>::max() - 2;
    EXPECT_EQ(error_of(table, {address(1, 0), address(2, 0), address(3, 0)}, 2), "MIDI endpoint identities exhausted");
    EXPECT_THROW(update_addresses(table, {address(1, 0), address(2, 0), address(3, 0)}, 2), std::runtime_error);
    // None of the refused calls changed the generation or the ids from the first refresh.
    EXPECT_EQ(table.generation, 1u);
    EXPECT_EQ(ids_of(table), before);

    // Two ids are still there to hand out.
    EXPECT_TRUE(update_addresses(table, {address(1, 0), address(2, 0)}, 2));
    EXPECT_EQ(table.next_id, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace orvane::host_input
