/*
 * Implements InputProfile's move operations so that the source is left with an empty id, empty
 * lists and no shared part, while its version is copied and kept. Each member is taken with
 * std::exchange, which moves the old value out and puts a fresh empty one in its place.
 */
#include "host_input/core/input_profile.hpp"

#include <utility>

namespace orvane::host_input {

// std::optional and std::string do not promise an empty source after a move;
// callers rely on it, so the source is emptied explicitly.
InputProfile::InputProfile(InputProfile&& other) noexcept
    : version(other.version),
      id(std::exchange(other.id, {})),
      roles(std::exchange(other.roles, {})),
      bindings(std::exchange(other.bindings, {})),
      aim_mappings(std::exchange(other.aim_mappings, {})),
      display_bindings(std::exchange(other.display_bindings, {})),
      position_mappings(std::exchange(other.position_mappings, {})),
      tracking_mappings(std::exchange(other.tracking_mappings, {})),
      rumble_mappings(std::exchange(other.rumble_mappings, {})),
      force_mappings(std::exchange(other.force_mappings, {})),
      shared(std::exchange(other.shared, std::nullopt)) {}

InputProfile& InputProfile::operator=(InputProfile&& other) noexcept {
    // A self-move returns at once and leaves the profile's contents as they were.
    if (this == &other) {
        return *this;
    }
    // version is a plain copy, so the source keeps its number.
    version = other.version;
    id = std::exchange(other.id, {});
    roles = std::exchange(other.roles, {});
    bindings = std::exchange(other.bindings, {});
    aim_mappings = std::exchange(other.aim_mappings, {});
    display_bindings = std::exchange(other.display_bindings, {});
    position_mappings = std::exchange(other.position_mappings, {});
    tracking_mappings = std::exchange(other.tracking_mappings, {});
    rumble_mappings = std::exchange(other.rumble_mappings, {});
    force_mappings = std::exchange(other.force_mappings, {});
    shared = std::exchange(other.shared, std::nullopt);
    return *this;
}

}  // namespace orvane::host_input
