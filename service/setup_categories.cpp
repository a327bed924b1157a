#include "setup_categories.hpp"

#include <span>
#include <stdexcept>
#include <string>

namespace tessera::setup {

namespace {

using orvane::host_input::InputAction;
using orvane::host_input::InputActionKind;

struct Control {
    const char* name;
    InputActionKind kind;
};

constexpr Control controller_controls[] = {
    {"up", InputActionKind::button},
    {"down", InputActionKind::button},
    {"left", InputActionKind::button},
    {"right", InputActionKind::button},
    {"button1", InputActionKind::button},
    {"button2", InputActionKind::button},
    {"button3", InputActionKind::button},
    {"button4", InputActionKind::button},
    {"button5", InputActionKind::button},
    {"button6", InputActionKind::button},
    {"button7", InputActionKind::button},
    {"button8", InputActionKind::button},
    {"horizontal", InputActionKind::axis},
    {"vertical", InputActionKind::axis},
    {"right-horizontal", InputActionKind::axis},
    {"right-vertical", InputActionKind::axis},
    {"left-trigger", InputActionKind::pedal},
    {"right-trigger", InputActionKind::pedal},
};

constexpr Control wheel_controls[] = {
    {"steering", InputActionKind::axis},
    {"gas", InputActionKind::pedal},
    {"brake", InputActionKind::pedal},
    {"clutch", InputActionKind::pedal},
    {"gear-up", InputActionKind::button},
    {"gear-down", InputActionKind::button},
    {"handbrake", InputActionKind::pedal},
    {"view", InputActionKind::button},
};

constexpr Control lightgun_controls[] = {
    {"aim-x", InputActionKind::coordinate},
    {"aim-y", InputActionKind::coordinate},
    {"trigger", InputActionKind::button},
    {"reload", InputActionKind::button},
    {"auxiliary1", InputActionKind::button},
    {"auxiliary2", InputActionKind::button},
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
    std::vector<InputAction> actions;
    actions.reserve(2 + 4 * (2 + controls.size()));
    actions.push_back({"service", InputActionKind::button});
    actions.push_back({"test", InputActionKind::button});
    for (int player = 1; player <= 4; ++player) {
        const std::string prefix = "p" + std::to_string(player) + "-";
        actions.push_back({prefix + "coin", InputActionKind::button});
        actions.push_back({prefix + "start", InputActionKind::button});
        for (const Control& control : controls) {
            actions.push_back({prefix + control.name, control.kind});
        }
    }
    return actions;
}

}  // namespace tessera::setup
