/*
 * A fixed table of categories, looked up by exact name, from which actions_for_category builds
 * each action list: service and test, then for players 1 to 4 coin, start and the category's
 * controls. For controller that is 2 + 4 × (2 + 4 + 8 + 4 + 2) = 82 actions; keyboard and midi,
 * with no controls, give 10 each; camera gives none.
 */
#include "service/setup_categories.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tessera::setup {

namespace {

using orvane::host_input::InputAction;
using orvane::host_input::InputActionKind;

using enum InputActionKind;

// The button control with count 8 expands to button1 to button8; every other control stands for
// one action.
constexpr CategoryControl controller_controls[] = {
    {"up", button},           {"down", button},        {"left", button},         {"right", button},
    {"button", button, 8},    {"horizontal", axis},    {"vertical", axis},       {"right-horizontal", axis},
    {"right-vertical", axis}, {"left-trigger", pedal}, {"right-trigger", pedal},
};

constexpr CategoryControl wheel_controls[] = {
    {"steering", axis},  {"gas", pedal},        {"brake", pedal},     {"clutch", pedal},
    {"gear-up", button}, {"gear-down", button}, {"handbrake", pedal}, {"view", button},
};

constexpr CategoryControl lightgun_controls[] = {
    {"aim-x", coordinate}, {"aim-y", coordinate},  {"trigger", button},
    {"reload", button},    {"auxiliary1", button}, {"auxiliary2", button},
};

constexpr SetupProvider keyboard_providers[] = {SetupProvider::keyboard};
constexpr SetupProvider controller_providers[] = {SetupProvider::controller};
// Lightgun runs the controller provider and then the pointer provider, and catalog reports them in
// that order.
constexpr SetupProvider lightgun_providers[] = {SetupProvider::controller, SetupProvider::pointer};
constexpr SetupProvider midi_providers[] = {SetupProvider::midi};

// Row order is the order setup_categories lists the names in; wheel shares the controller's
// providers, and only lightgun sets lists_displays.
constexpr SetupCategory category_table[] = {
    {"keyboard", true, {}, keyboard_providers},
    {"controller", true, controller_controls, controller_providers},
    {"lightgun", true, lightgun_controls, lightgun_providers, true},
    {"midi", true, {}, midi_providers},
    {"wheel", true, wheel_controls, controller_providers},
    {"camera", false, {}, {}},
};

}  // namespace

const SetupCategory* find_setup_category(std::string_view name) {
    const auto row = std::ranges::find(category_table, name, &SetupCategory::name);
    return row == std::ranges::end(category_table) ? nullptr : &*row;
}

QStringList setup_categories() {
    QStringList names;
    for (const SetupCategory& row : category_table) {
        names.append(QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size())));
    }
    return names;
}

std::vector<InputAction> actions_for_category(const QString& category) {
    // The name is compared as UTF-8 bytes, so case and spelling must match the table exactly.
    const SetupCategory* row = find_setup_category(category.toStdString());
    if (row == nullptr) {
        throw std::invalid_argument("Unknown input category");
    }
    if (!row->has_actions) {
        return {};
    }
    std::vector<InputAction> actions{{"service", button}, {"test", button}};
    for (int player = 1; player <= 4; ++player) {
        const std::string prefix = "p" + std::to_string(player) + "-";
        actions.push_back({prefix + "coin", button});
        actions.push_back({prefix + "start", button});
        for (const CategoryControl& control : row->controls) {
            // A control with a count adds only numbered names, such as p2-button1, and never the
            // bare p2-button.
            if (control.count == 0) {
                actions.push_back({prefix + control.name, control.kind});
            }
            for (int number = 1; number <= control.count; ++number) {
                actions.push_back({prefix + control.name + std::to_string(number), control.kind});
            }
        }
    }
    return actions;
}

}  // namespace tessera::setup
