#include "service/setup_categories.hpp"

#include <span>
#include <stdexcept>
#include <string>

namespace tessera::setup {

namespace {

using orvane::host_input::InputAction;
using orvane::host_input::InputActionKind;

using enum InputActionKind;

// A control with a count stands for that many actions, its name followed by
// the digits 1 to count.
struct Control {
    const char* name;
    InputActionKind kind;
    int count = 0;
};

constexpr Control controller_controls[] = {
    {"up", button},
    {"down", button},
    {"left", button},
    {"right", button},
    {"button", button, 8},
    {"horizontal", axis},
    {"vertical", axis},
    {"right-horizontal", axis},
    {"right-vertical", axis},
    {"left-trigger", pedal},
    {"right-trigger", pedal},
};

constexpr Control wheel_controls[] = {
    {"steering", axis},
    {"gas", pedal},
    {"brake", pedal},
    {"clutch", pedal},
    {"gear-up", button},
    {"gear-down", button},
    {"handbrake", pedal},
    {"view", button},
};

constexpr Control lightgun_controls[] = {
    {"aim-x", coordinate},
    {"aim-y", coordinate},
    {"trigger", button},
    {"reload", button},
    {"auxiliary1", button},
    {"auxiliary2", button},
};

std::span<const Control> controls_of(const QString& category) {
    if (category == QLatin1String("controller")) {
        return controller_controls;
    }
    if (category == QLatin1String("wheel")) {
        return wheel_controls;
    }
    if (category == QLatin1String("lightgun")) {
        return lightgun_controls;
    }
    return {};
}

}  // namespace

QStringList setup_categories() {
    return {QStringLiteral("keyboard"), QStringLiteral("controller"), QStringLiteral("lightgun"),
            QStringLiteral("midi"),     QStringLiteral("wheel"),      QStringLiteral("camera")};
}

std::vector<InputAction> actions_for_category(const QString& category) {
    if (!setup_categories().contains(category, Qt::CaseSensitive)) {
        throw std::invalid_argument("Unknown input category");
    }
    if (category == QLatin1String("camera")) {
        return {};
    }
    const std::span<const Control> controls = controls_of(category);
    std::vector<InputAction> actions{{"service", button}, {"test", button}};
    for (int player = 1; player <= 4; ++player) {
        const std::string prefix = "p" + std::to_string(player) + "-";
        actions.push_back({prefix + "coin", button});
        actions.push_back({prefix + "start", button});
        for (const Control& control : controls) {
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
