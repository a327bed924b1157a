// Manual endpoint roles: ports held open by endpoint id for one topology
// generation. Worker only; threads and locks: see midi_input_provider.cpp.

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_input/midi/midi_port_identity.hpp"
#include "host_input/midi/midi_provider_impl.hpp"

namespace orvane::host_input {

// Snapshots the wanted ids, the selection and safe_topology under one lock, then works unlocked on
// worker-only maps. Roles are opened with the address table's generation, unlike keys, which open
// with 0.
void MidiInputProvider::Impl::sync_roles(const std::vector<MidiPort>& inventory) {
    std::set<std::uint64_t> wanted;
    std::set<std::string> selected;
    bool safe = false;
    {
        std::lock_guard lock(state_mutex);
        wanted = wanted_roles;
        selected.insert(selected_keys.begin(), selected_keys.end());
        safe = status.safe_topology;
    }

    // erase returns the following iterator, so the loop advances only when the role is kept.
    for (auto role = roles.begin(); role != roles.end();) {
        const OpenEndpoint& endpoint = role->second;
        // A role is closed when it is no longer wanted, its callback counted an error, safe
        // topology is unavailable, or automatic selection owns its identity.
        const bool keep = wanted.contains(role->first) && endpoint.callback->errors.load() == 0 && safe &&
                          !selected.contains(midi_endpoint_identity(endpoint.port));
        if (keep) {
            ++role;
        } else {
            close_endpoint(role->second);
            role = roles.erase(role);
        }
    }

    std::vector<MidiRoleStatus> statuses;
    statuses.reserve(addresses.ids.size());
    for (const EndpointId& id : addresses.ids) {
        // A port matches an id only when both its address and its identity agree; a miss throws
        // before role_statuses is replaced.
        const auto port = std::find_if(inventory.begin(), inventory.end(), [&](const MidiPort& p) {
            return p.api == id.api && p.client == id.client && p.port == id.port &&
                   midi_endpoint_identity(p) == id.identity;
        });
        if (port == inventory.end()) {
            throw std::runtime_error("MIDI endpoint snapshot mismatch");
        }
        MidiRoleStatus status{id.id, id.identity, midi_display_name(*port), 0, wanted.contains(id.id), ""};
        // The checks run in a fixed order: an unsafe topology blocks opening first, then an
        // identity owned by automatic selection; only then is a wanted, unopened role opened.
        if (!safe) {
            status.error = "Safe topology observation unavailable; explicit endpoint opening disabled";
        } else if (selected.contains(id.identity)) {
            status.error = "Automatic key selection owns this identity; use manual roles first";
        } else if (status.wanted && !roles.contains(id.id)) {
            try {
                store_and_activate(roles, id.id, open_port(id.identity, *port, addresses.generation));
            } catch (const std::exception& e) {
                // The error is reported in the status, and the role stays unopened, so the next
                // sync tries again.
                status.error = e.what();
            }
        }
        if (const auto open = roles.find(id.id); open != roles.end()) {
            status.token = open->second.callback->token;
        }
        statuses.push_back(std::move(status));
    }
    std::lock_guard lock(state_mutex);
    role_statuses = std::move(statuses);
}

// Every endpoint is closed before the map is cleared, so no role is dropped while still open.
void MidiInputProvider::Impl::close_all_roles() {
    for (auto& [id, endpoint] : roles) {
        close_endpoint(endpoint);
    }
    roles.clear();
}

}  // namespace orvane::host_input
