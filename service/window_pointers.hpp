#pragma once
// The title's window mice: a pointer device in the router for each window
// role of a session's profile. No provider reports them; the frontend feeds
// them from its own window.

#include <span>
#include <vector>

#include "host_input/core/input_profile.hpp"
#include "host_input/core/input_router.hpp"

namespace tessera::setup {

// Registers one device per distinct window selector among the roles and
// appends its token to `tokens` at once, so that a throw leaves `tokens`
// naming every device registered so far.
void add_window_pointers(orvane::host_input::InputRouter& router, std::span<const orvane::host_input::DeviceRole> roles,
                         std::vector<orvane::host_input::DeviceToken>& tokens);

// Removes the devices and empties `tokens`.
void remove_window_pointers(orvane::host_input::InputRouter& router,
                            std::vector<orvane::host_input::DeviceToken>& tokens);

}  // namespace tessera::setup
