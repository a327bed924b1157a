#pragma once
// Numbers every present MIDI input port for one topology generation, so that
// a port can be named exactly even when several share one identity.

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::host_input {

struct EndpointAddress {
    std::int32_t api = 0;
    std::uint64_t client = 0;
    std::uint64_t port = 0;
    std::string identity;

    friend bool operator==(const EndpointAddress&, const EndpointAddress&) = default;
    friend std::strong_ordering operator<=>(const EndpointAddress& a, const EndpointAddress& b);
};

struct EndpointId {
    std::uint64_t id = 0;
    std::int32_t api = 0;
    std::uint64_t client = 0;
    std::uint64_t port = 0;
    std::string identity;
};

struct EndpointAddressTable {
    std::uint64_t generation = 0;  // the topology signal starts at 1, so the first refresh builds
    std::uint64_t next_id = 1;
    std::vector<EndpointAddress> entries;  // sorted, unique, at most 64
    std::vector<EndpointId> ids;           // one per entry, same order
};

namespace midi_detail {

// Rebuilds the table, renumbering every port, unless generation `g` and the
// addresses are the ones it holds; returns whether it rebuilt. Throws
// std::invalid_argument for more than 64 or repeated addresses and
// std::runtime_error when the ids would run out; the table is then unchanged.
bool update_addresses(EndpointAddressTable& table, std::vector<EndpointAddress> addresses, std::uint64_t g);

}  // namespace midi_detail
}  // namespace orvane::host_input
