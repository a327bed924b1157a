/*
 * Orders endpoint addresses and rebuilds the numbered table. update_addresses checks and sorts the
 * list, so the same set compares equal in any input order. Only a new generation or a different
 * set gets fresh ids, taken from next_id, which only grows.
 */
#include "host_input/midi/midi_endpoint_addresses.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace orvane::host_input {

namespace {

constexpr std::size_t max_endpoint_addresses = 64;

}  // namespace

std::strong_ordering operator<=>(const EndpointAddress& a, const EndpointAddress& b) {
    // The API compares as an unsigned number, like the handles.
    if (auto order = static_cast<std::uint32_t>(a.api) <=> static_cast<std::uint32_t>(b.api); order != 0) {
        return order;
    }
    if (auto order = a.client <=> b.client; order != 0) {
        return order;
    }
    if (auto order = a.port <=> b.port; order != 0) {
        return order;
    }
    return a.identity <=> b.identity;
}

namespace midi_detail {

bool update_addresses(EndpointAddressTable& table, std::vector<EndpointAddress> addresses, std::uint64_t g) {
    if (addresses.size() > max_endpoint_addresses) {
        throw std::invalid_argument("MIDI endpoint capacity exceeded");
    }
    std::sort(addresses.begin(), addresses.end());
    // Sorting puts equal addresses side by side, so one adjacent check finds any repeat.
    if (std::adjacent_find(addresses.begin(), addresses.end()) != addresses.end()) {
        throw std::invalid_argument("Duplicate MIDI endpoint address");
    }
    if (g == table.generation && addresses == table.entries) {
        return false;
    }
    // Written as a subtraction so the check itself cannot overflow. Every throw happens before the
    // table is touched.
    if (addresses.size() > std::numeric_limits<std::uint64_t>::max() - table.next_id) {
        throw std::runtime_error("MIDI endpoint identities exhausted");
    }
    std::vector<EndpointId> ids;
    ids.reserve(addresses.size());
    std::uint64_t id = table.next_id;
    for (const EndpointAddress& address : addresses) {
        ids.push_back({id++, address.api, address.client, address.port, address.identity});
    }
    table.next_id = id;
    table.entries = std::move(addresses);
    table.ids = std::move(ids);
    table.generation = g;
    return true;
}

}  // namespace midi_detail
}  // namespace orvane::host_input
