/*
 * Checks the setup category list and the action list each category yields. Every list except
 * camera's holds service and test buttons, then a block for each of players 1 to 4: a "pN-" coin,
 * a start and the category's own controls. The list_cases table drives the list check. The other
 * tests cover camera's empty list, the rejection of unknown names and profile validation of every
 * category's list.
 */
#include "service/setup_categories.hpp"

#include "host_input/core/input_profile.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tessera::setup {
namespace {

using orvane::host_input::InputAction;
using orvane::host_input::InputActionKind;
using orvane::host_input::InputProfile;

// Short aliases keep the table compact; none of the cases uses the relative kind, which the list
// test forbids separately.
constexpr auto B = InputActionKind::button;
constexpr auto A = InputActionKind::axis;
constexpr auto C = InputActionKind::coordinate;
constexpr auto P = InputActionKind::pedal;

// size is the whole list length, 2 + 4 × (2 + controls). For example, controller has 18 controls,
// so 2 + 4 × 20 = 82; wheel 2 + 4 × 10 = 42; lightgun 2 + 4 × 8 = 34; keyboard 2 + 4 × 2 = 10.
struct ListCase {
    const char* category;
    std::size_t size;
    std::vector<InputAction> controls;  // one player's, after coin and start
    // Name of the final action, which is player 4's last control, or p4-start when there are no
    // controls.
    const char* last;
};

// keyboard and midi have no per-player controls, so their lists stop at coin and start.
const ListCase list_cases[] = {
    {"keyboard", 10, {}, "p4-start"},
    {"midi", 10, {}, "p4-start"},
    {"controller",
     82,
     {{"up", B},
      {"down", B},
      {"left", B},
      {"right", B},
      {"button1", B},
      {"button2", B},
      {"button3", B},
      {"button4", B},
      {"button5", B},
      {"button6", B},
      {"button7", B},
      {"button8", B},
      {"horizontal", A},
      {"vertical", A},
      {"right-horizontal", A},
      {"right-vertical", A},
      {"left-trigger", P},
      {"right-trigger", P}},
     "p4-right-trigger"},
    {"wheel",
     42,
     {{"steering", A},
      {"gas", P},
      {"brake", P},
      {"clutch", P},
      {"gear-up", B},
      {"gear-down", B},
      {"handbrake", P},
      {"view", B}},
     "p4-view"},
    {"lightgun",
     34,
     {{"aim-x", C}, {"aim-y", C}, {"trigger", B}, {"reload", B}, {"auxiliary1", B}, {"auxiliary2", B}},
     "p4-auxiliary2"},
};

TEST(SetupCategories, ListsTheSixCategoriesInOrder) {
    // QStringList comparison is ordered, so the order is checked as well as the membership.
    EXPECT_EQ(setup_categories(), QStringList({"keyboard", "controller", "lightgun", "midi", "wheel", "camera"}));
}

TEST(SetupCategories, EachListIsServiceTestThenFourPlayersInOrder) {
    for (const ListCase& c : list_cases) {
        SCOPED_TRACE(c.category);
        const std::vector<InputAction> actions = actions_for_category(QString::fromLatin1(c.category));
        // ASSERT, not EXPECT: a wrong size stops the case before back() runs, which would
        // otherwise touch an empty vector.
        ASSERT_EQ(actions.size(), c.size);
        EXPECT_EQ(actions.back().name, c.last);

        // The expected list is built from the table rather than copied, so the player prefixing
        // and the block order are checked too.
        std::vector<InputAction> expected = {{"service", B}, {"test", B}};
        for (int player = 1; player <= 4; ++player) {
            const std::string prefix = "p" + std::to_string(player) + "-";
            expected.push_back({prefix + "coin", B});
            expected.push_back({prefix + "start", B});
            for (const InputAction& control : c.controls) {
                expected.push_back({prefix + control.name, control.kind});
            }
        }
        EXPECT_EQ(actions, expected);
        for (const InputAction& action : actions) {
            EXPECT_NE(action.kind, InputActionKind::relative) << action.name;
        }
    }
}

// camera is one of the offered categories yet yields nothing.
TEST(SetupCategories, CameraHasNoActions) { EXPECT_TRUE(actions_for_category(QStringLiteral("camera")).empty()); }

TEST(SetupCategories, RejectsUnknownCategoriesCaseSensitively) {
    // Wrong case, an unknown name, the empty string and a trailing space must all throw. An
    // exception of another type escapes the try and fails the test.
    for (const char* category : {"Keyboard", "gamepad", "", "camera "}) {
        SCOPED_TRACE(category);
        try {
            actions_for_category(QString::fromLatin1(category));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Unknown input category");
        }
    }
}

// The session of every offered category must accept the service's own profile.
TEST(SetupCategories, ServiceProfileAcceptsEveryNonEmptyList) {
    for (const QString& category : setup_categories()) {
        SCOPED_TRACE(category.toStdString());
        InputProfile profile;
        // For example, "shared_keyboard".
        profile.id = "shared_" + category.toStdString();
        const std::vector<InputAction> actions = actions_for_category(category);
        // Every non-camera list must validate; camera's empty list must be refused for its count.
        if (category != QLatin1String("camera")) {
            EXPECT_NO_THROW(profile.validate(actions));
            continue;
        }
        try {
            profile.validate(actions);
            ADD_FAILURE() << "accepted without actions";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid action count");
        }
    }
}

}  // namespace
}  // namespace tessera::setup
