// Worker side of the key selection: the inventory, the address table's
// refresh, the automatic endpoints and the per-identity statuses. The
// caller's side (select_ports, ports) is in midi_input_provider.cpp.

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_input/midi/midi_port_identity.hpp"
#include "host_input/midi/midi_provider_impl.hpp"

namespace orvane::host_input {

namespace {

// Inventories larger than this make rescan throw before the address table or any endpoint is
// touched.
constexpr std::size_t max_inventory_ports = 64;

bool same_port(const MidiPort& a, const MidiPort& b) {
    return a.api == b.api && a.client == b.client && a.port == b.port;
}

bool removed(const MidiPort& port, const std::vector<midi_detail::RemovedPort>& removals) {
    return std::any_of(removals.begin(), removals.end(),
                       [&](const midi_detail::RemovedPort& r) { return same_port(r.port, port); });
}

}  // namespace

// Reads the generation before taking the inventory, so a change during the read is seen and the
// pass is dropped unchanged. Otherwise it refreshes the address table, groups ports by identity,
// closes automatic endpoints that no longer qualify, opens selected unambiguous keys, publishes
// one status per identity and finally syncs roles against the same inventory.
void MidiInputProvider::Impl::rescan(const MidiObserver& observer) {
    const std::uint64_t g = signal->generation.load();
    const std::vector<MidiPort> inventory = observer.input_ports();
    if (signal->generation.load() != g) {
        // Taken mid-change: the loop comes back at once, the table still lagging.
        return;
    }
    if (inventory.size() > max_inventory_ports) {
        throw std::runtime_error("MIDI inventory exceeds device limit");
    }
    // Ports reported gone since the last completed rescan: an endpoint on one
    // lost its connection with it, even when a port now stands at its address.
    const std::vector<midi_detail::RemovedPort> removals = signal->take_removals(g);
    refresh_addresses(inventory, g);

    // The pointers point into `inventory`, which lives until the function returns; the map's
    // ordering also fixes the order of the published statuses.
    std::map<std::string, std::vector<const MidiPort*>> identities;
    for (const MidiPort& port : inventory) {
        identities[midi_endpoint_identity(port)].push_back(&port);
    }
    std::set<std::string> selected;
    {
        std::lock_guard lock(state_mutex);
        selected.insert(selected_keys.begin(), selected_keys.end());
    }

    // Identities are collected first and closed afterwards, because close_key erases from
    // `automatic`, which the loop is iterating.
    std::vector<std::string> unqualified;
    for (const auto& [identity, endpoint] : automatic) {
        const auto present = identities.find(identity);
        // An endpoint survives only if its identity is still selected, exactly one port carries
        // it, that port sits at the same api, client and port, it was not reported removed, and
        // its callback counted no errors. A replugged device with a new client number fails
        // same_port, is closed here and is reopened below in the same pass.
        const bool keep = selected.contains(identity) && present != identities.end() && present->second.size() == 1 &&
                          same_port(*present->second.front(), endpoint.port) && !removed(endpoint.port, removals) &&
                          endpoint.callback->errors.load() == 0;
        if (!keep) {
            unqualified.push_back(identity);
        }
    }
    for (const std::string& identity : unqualified) {
        close_key(identity);
    }

    std::vector<MidiKeyStatus> statuses;
    statuses.reserve(identities.size());
    for (const auto& [identity, ports] : identities) {
        const MidiPort& first = *ports.front();
        MidiKeyStatus status;
        status.key = identity;
        status.name = midi_display_name(first);
        status.selected = selected.contains(identity);
        status.ambiguous = ports.size() != 1;
        status.software_port = (first.transport & (midi_transport_software | midi_transport_loopback)) != 0;
        // Ambiguous identities are never opened, and any endpoint they had was already closed
        // above because `keep` needs exactly one port.
        if (status.ambiguous) {
            status.error = "Multiple endpoints have this identity; not opened automatically";
        } else if (status.selected && !automatic.contains(identity)) {
            // A failed open is kept as the key's error rather than aborting the pass; the key is
            // still absent from `automatic`, so the next rescan tries again.
            try {
                open_key(identity, first);
            } catch (const std::exception& e) {
                status.error = e.what();
            }
        }
        // The token stays 0 when no endpoint is open for the identity.
        if (const auto open = automatic.find(identity); open != automatic.end()) {
            status.token = open->second.callback->token;
        }
        statuses.push_back(std::move(status));
    }
    {
        std::lock_guard lock(state_mutex);
        key_statuses = std::move(statuses);
    }
    // Runs after key statuses are published; it reads the selection again and closes any role
    // whose identity is now selected.
    sync_roles(inventory);
}

// Opens the port before checking for a duplicate; if the identity is already open, the new
// endpoint is closed and the call throws, leaving the existing one in place.
void MidiInputProvider::Impl::open_key(const std::string& identity, const MidiPort& port) {
    // Generation 0: a key's endpoint follows its port across topology changes.
    OpenEndpoint endpoint = open_port(identity, port, 0);
    if (automatic.contains(identity)) {
        close_endpoint(endpoint);
        throw std::runtime_error("MIDI key already open");
    }
    store_and_activate(automatic, identity, std::move(endpoint));
}

// Does nothing for an identity with no open endpoint.
void MidiInputProvider::Impl::close_key(const std::string& identity) {
    const auto open = automatic.find(identity);
    if (open == automatic.end()) {
        return;
    }
    close_endpoint(open->second);
    automatic.erase(open);
}

// When update_addresses reports a change, every role is closed and the wanted roles and role
// statuses are cleared; only the clearing holds state_mutex.
void MidiInputProvider::Impl::refresh_addresses(const std::vector<MidiPort>& inventory, std::uint64_t g) {
    std::vector<EndpointAddress> list;
    list.reserve(inventory.size());
    for (const MidiPort& port : inventory) {
        list.push_back({port.api, port.client, port.port, midi_endpoint_identity(port)});
    }
    if (!midi_detail::update_addresses(addresses, std::move(list), g)) {
        return;
    }
    // Role ids name ports of the old table only.
    close_all_roles();
    std::lock_guard lock(state_mutex);
    wanted_roles.clear();
    role_statuses.clear();
}

}  // namespace orvane::host_input
