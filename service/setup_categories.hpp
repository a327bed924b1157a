#pragma once
// The device categories the frontend can set up, and the actions a session of
// each category is opened with.

#include "host_input/core/input_action.hpp"

#include <QString>
#include <QStringList>

#include <vector>

namespace tessera::setup {

QStringList setup_categories();

// Throws std::invalid_argument for a category not in setup_categories().
std::vector<orvane::host_input::InputAction> actions_for_category(const QString& category);

}  // namespace tessera::setup
