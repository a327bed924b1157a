/*
 * Exercises InputProfile's value semantics: the default state, copy and move in both construction
 * and assignment, and self-assignment. filled_profile sets version 11 and fills roles, bindings,
 * display, rumble and the optional shared part, while expect_empty_contents checks that the id,
 * each mapping list and the shared optional are empty but leaves version alone. Together they show
 * that a moved-from profile keeps its version while losing everything else, and that copy
 * assignment replaces the shared part rather than merging it.
 */
#include "host_input/core/input_profile.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace orvane::host_input {
namespace {

// Every value differs from the default, and bindings holds one binding twice, so comparing with a
// fresh call catches any field or element that a copy or move drops.
InputProfile filled_profile() {
    InputProfile p;
    p.version = 11;
    p.id = "title_x";
    p.roles = {DeviceRole{"pad", "sdl3", "guid:00ff", DeviceKind::gamepad, false, true}};
    InputBinding b;
    b.action = "fire";
    b.role = "pad";
    b.element = Element{ElementKind::button, 3, 0};
    p.bindings = {b, b};
    p.display_bindings = {DisplayBinding{"main", "x11:DP-1"}};
    p.rumble_mappings = {RumbleMapping{1, "pad", true, 0.5f, 1.0f, 0.25f}};
    SharedInheritance shared;
    shared.revision = "0123abcd-0000-1111-2222-333344445555";
    shared.action_overrides = {"fire"};
    shared.output_overrides_a = {0, 2};
    shared.binding_overrides = {BindingOverride{"fire", 4}};
    p.shared = shared;
    return p;
}

void expect_empty_contents(const InputProfile& p) {
    EXPECT_TRUE(p.id.empty());
    EXPECT_TRUE(p.roles.empty());
    EXPECT_TRUE(p.bindings.empty());
    EXPECT_TRUE(p.aim_mappings.empty());
    EXPECT_TRUE(p.display_bindings.empty());
    EXPECT_TRUE(p.position_mappings.empty());
    EXPECT_TRUE(p.tracking_mappings.empty());
    EXPECT_TRUE(p.rumble_mappings.empty());
    EXPECT_TRUE(p.force_mappings.empty());
    EXPECT_FALSE(p.shared.has_value());
}

TEST(InputProfileValue, DefaultIsVersionFiveAndEmptyThroughCopyAndMove) {
    const InputProfile original;
    EXPECT_EQ(original.version, 5u);
    expect_empty_contents(original);

    InputProfile copied(original);
    InputProfile moved(std::move(copied));
    InputProfile assigned = filled_profile();
    // Copy assignment and then move assignment of the default over filled profiles must discard
    // all the filled contents, which the loop checks.
    assigned = moved;
    InputProfile move_assigned = filled_profile();
    move_assigned = std::move(assigned);
    for (const InputProfile* p : {&moved, &move_assigned}) {
        EXPECT_EQ(p->version, 5u);
        expect_empty_contents(*p);
    }
}

TEST(InputProfileValue, MoveTakesEverythingButLeavesTheVersion) {
    const InputProfile reference = filled_profile();

    InputProfile source = filled_profile();
    InputProfile constructed(std::move(source));
    EXPECT_EQ(constructed, reference);
    EXPECT_EQ(source.version, 11u);
    expect_empty_contents(source);

    InputProfile target;
    target.version = 2;
    InputProfile source2 = filled_profile();
    target = std::move(source2);
    EXPECT_EQ(target, reference);
    EXPECT_EQ(source2.version, 11u);
    expect_empty_contents(source2);
}

TEST(InputProfileValue, SelfAssignmentLeavesTheProfileUnchanged) {
    InputProfile p = filled_profile();
    InputProfile& alias = p;
    // Copy and move self-assignment through an alias must leave the profile equal to a fresh
    // filled one, so neither may clear the target before reading the source.
    p = alias;
    EXPECT_EQ(p, filled_profile());
    p = std::move(alias);
    EXPECT_EQ(p, filled_profile());
}

TEST(InputProfileValue, CopyCarriesSharedPartAndAssignmentRemovesIt) {
    const InputProfile with_shared = filled_profile();
    const InputProfile copy(with_shared);
    ASSERT_TRUE(copy.shared.has_value());
    EXPECT_EQ(*copy.shared, *with_shared.shared);
    EXPECT_EQ(copy.bindings, with_shared.bindings);

    InputProfile target = filled_profile();
    InputProfile without_shared;
    without_shared.id = "plain";
    target = without_shared;
    EXPECT_FALSE(target.shared.has_value());
    EXPECT_EQ(target, without_shared);
}

}  // namespace
}  // namespace orvane::host_input
