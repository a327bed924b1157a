#pragma once
// The device categories the frontend can set up: one row per category with
// the controls its action list is made of and the providers it runs.

#include "host_input/core/input_action.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tessera::setup {

// The input providers a category can run, in the order the runtime starts
// them; the runtime's provider table holds a row for each.
enum class SetupProvider : std::uint8_t { controller, keyboard, pointer, midi };

// One player's control; with a count it stands for that many actions, its
// name followed by the digits 1 to count.
struct CategoryControl {
    const char* name;
    orvane::host_input::InputActionKind kind;
    int count = 0;
};

struct SetupCategory {
    std::string_view name;
    // False for a category without any action list, not even the shared one.
    bool has_actions;
    // One player's controls, after coin and start.
    std::span<const CategoryControl> controls;
    // In the order "catalog" reports them.
    std::span<const SetupProvider> providers;
    // "catalog" lists the host's displays, for tying a device to a screen.
    bool lists_displays = false;
};

// Null for a name not in the table (compared case-sensitively).
const SetupCategory* find_setup_category(std::string_view name);

QStringList setup_categories();

// Throws std::invalid_argument for a category not in setup_categories().
std::vector<orvane::host_input::InputAction> actions_for_category(const QString& category);

}  // namespace tessera::setup
