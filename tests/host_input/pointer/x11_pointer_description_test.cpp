/*
 * Tests group_x11_pointers and the helpers around it without an X server. Slave pointers are built
 * by hand from valuator, button, scroll and touch classes and are grouped with a set of nodes the
 * evdev side holds open and a simple key function. The groups, keyed by device or seat, and the
 * per-device sources are then compared. The parameterised selection cases decide which devices
 * register at all, while the single tests check one group's descriptor, its initial samples and
 * the axes recorded for later translation. The remaining tests cover the X11 button-number mapping
 * and the fixed-point conversion.
 */
#include "host_input/pointer/x11_pointer_description.hpp"

#include "tests/host_input/pointer/pointer_expectations.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvane::host_input::pointer {
namespace {

using namespace pointer::test;

// A valuator class with the given number; rel marks the axis as not absolute, and abs gives its
// range and current value as a server reports them.
X11DeviceClass rel(std::uint16_t number) { return X11ValuatorClass{number, false, -1.0, -1.0, 0.0}; }
X11DeviceClass abs(std::uint16_t number, double minimum, double maximum, double value) {
    return X11ValuatorClass{number, true, minimum, maximum, value};
}
X11DeviceClass buttons(std::uint16_t count) { return X11ButtonClass{count}; }
// A scroll class ties a valuator number to a direction and to the increment one wheel step is
// worth; an increment of 0 counts as no scroll valuator.
X11DeviceClass vscroll(std::uint16_t number, double increment) {
    return X11ScrollClass{number, XCB_INPUT_SCROLL_TYPE_VERTICAL, increment};
}
X11DeviceClass hscroll(std::uint16_t number, double increment) {
    return X11ScrollClass{number, XCB_INPUT_SCROLL_TYPE_HORIZONTAL, increment};
}

// An enabled slave pointer, the only kind that can register; cases clear enabled or slave_pointer
// to show this.
X11PointerDevice slave(std::uint16_t id, std::string name, std::vector<X11DeviceClass> classes) {
    X11PointerDevice d;
    d.id = id;
    d.name = std::move(name);
    d.enabled = true;
    d.slave_pointer = true;
    d.classes = std::move(classes);
    return d;
}

// A relative mouse with five buttons and both scroll valuators, as servers report them.
X11PointerDevice mouse(std::uint16_t id, std::string name) {
    // Valuators 0 and 1 carry motion, while 3 and 2 are the vertical and horizontal scroll axes.
    return slave(id, std::move(name), {buttons(5), rel(0), rel(1), rel(2), rel(3), vscroll(3, 1.0), hscroll(2, 1.0)});
}

// Stands in for linux_device_key, whose sysfs half is tested on a testbed.
std::string fake_key(const std::string& node, const std::string& name) {
    // A device without a node gets an x11: identity from its name, and any other device gets
    // linux: plus its node, so the cases can see which path was taken.
    return node.empty() ? "x11:" + name : "linux:" + node;
}

// By default no evdev node is open, so nothing is skipped for that reason.
X11Enumeration group(const std::vector<X11PointerDevice>& devices, std::set<std::string> open_nodes = {}) {
    return group_x11_pointers(devices, open_nodes, fake_key);
}

// group key -> (group id, identity) of every registered group
std::map<std::string, std::pair<std::uint32_t, std::string>> registered(const X11Enumeration& e) {
    // Each group key, such as device:6 or seat:13, maps to the group's id and identity; comparing
    // whole maps catches extra groups as well as missing ones.
    std::map<std::string, std::pair<std::uint32_t, std::string>> out;
    for (const auto& [key, g] : e.groups) {
        out[key] = {g.id(), g.descriptor.key};
    }
    return out;
}

using Registered = std::map<std::string, std::pair<std::uint32_t, std::string>>;

// open_evdev_nodes are the nodes the evdev side holds; as the cases show, any entry at all counts
// as an open evdev pointer.
struct SelectionCase {
    const char* name;
    std::vector<X11PointerDevice> devices;
    std::set<std::string> open_evdev_nodes;
    Registered expected;
};

class X11PointerSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(X11PointerSelection, RegistersTheSlavePointersTheEvdevSideDoesNotRead) {
    EXPECT_EQ(registered(group(GetParam().devices, GetParam().open_evdev_nodes)), GetParam().expected);
}

// Xvfb reports its XTEST pointer as 4 and its mouse as 6; with nothing held elsewhere, both
// register under device keys.
const Registered xtest_alone = {{"device:4", {4, "x11:Virtual core XTEST pointer"}},
                                {"device:6", {6, "x11:Xvfb mouse"}}};

// The cases set out the rules. The XTEST pointer registers only while no evdev pointer is open and
// no Xwayland seat exists. A seat's pointer and relative pointer merge into one desktop pointer
// per seat, under the smaller id, with nothing registered for the seat's touch or XTEST devices,
// and none at all while an evdev pointer is open. Disabled devices, masters, devices with a touch
// class, devices whose node query went unanswered, and devices lacking a button, motion on
// valuators 0 and 1, or a non-empty absolute range never register.
INSTANTIATE_TEST_SUITE_P(
    Cases, X11PointerSelection,
    ::testing::Values(
        SelectionCase{"XtestPointerIsOrdinaryWhenNothingElseIsThere",
                      {mouse(4, "Virtual core XTEST pointer"), mouse(6, "Xvfb mouse")},
                      {},
                      xtest_alone},
        SelectionCase{"XtestPointerSkippedOnceAnEvdevPointerIsOpen",
                      {mouse(4, "Virtual core XTEST pointer"), mouse(6, "Xvfb mouse")},
                      {"/dev/input/event3"},
                      {{"device:6", {6, "x11:Xvfb mouse"}}}},
        SelectionCase{"XtestPointerSkippedBesideAnXwaylandSeat",
                      {mouse(4, "Virtual core XTEST pointer"), mouse(7, "xwayland-pointer:13")},
                      {},
                      {{"seat:13", {7, "x11:desktop-pointer"}}}},
        SelectionCase{"SeatPointersMergeIntoOneDesktopPointerUnderTheSmallerId",
                      {mouse(9, "xwayland-pointer:13"), mouse(8, "xwayland-relative-pointer:13"),
                       mouse(10, "xwayland-touch:13"), mouse(11, "xwayland-XTEST pointer:13")},
                      {},
                      {{"seat:13", {8, "x11:desktop-pointer"}}}},
        SelectionCase{"NoDesktopPointerWhileAnEvdevPointerIsOpen",
                      {mouse(9, "xwayland-pointer:13"), mouse(8, "xwayland-relative-pointer:13")},
                      {"/dev/input/event3"},
                      {}},
        SelectionCase{"EachSeatIsItsOwnDesktopPointer",
                      {mouse(9, "xwayland-pointer:13"), mouse(12, "xwayland-pointer:14")},
                      {},
                      {{"seat:13", {9, "x11:desktop-pointer"}}, {"seat:14", {12, "x11:desktop-pointer"}}}},
        SelectionCase{"NodeReadByTheEvdevSideIsNotRegisteredTwice",
                      [] {
                          // Device 6 names the node the evdev side holds, so only device 7
                          // registers, keyed by its own node.
                          X11PointerDevice read = mouse(6, "Mock Mouse");
                          read.node = "/dev/input/event3";
                          X11PointerDevice other = mouse(7, "Mock Tablet");
                          other.node = "/dev/input/event4";
                          return std::vector{read, other};
                      }(),
                      {"/dev/input/event3"},
                      {{"device:7", {7, "linux:/dev/input/event4"}}}},
        SelectionCase{"DeviceWhoseNodeQueryWentUnansweredIsSkipped",
                      [] {
                          // A device whose node query got no reply is left out, not registered
                          // under its name.
                          X11PointerDevice d = mouse(6, "Mouse");
                          d.node_unanswered = true;
                          return std::vector{d, mouse(7, "Other")};
                      }(),
                      {},
                      {{"device:7", {7, "x11:Other"}}}},
        SelectionCase{"OnlyEnabledSlavePointersCount",
                      [] {
                          // One disabled slave and one master pointer: neither registers, so the
                          // map is empty.
                          X11PointerDevice disabled = mouse(6, "Disabled");
                          disabled.enabled = false;
                          X11PointerDevice master = mouse(2, "Virtual core pointer");
                          master.slave_pointer = false;
                          return std::vector{disabled, master};
                      }(),
                      {},
                      {}},
        SelectionCase{"TouchScreenNeverRegistered",
                      {slave(6, "Touch", {buttons(1), abs(0, 0, 100, 0), abs(1, 0, 100, 0), X11TouchClass{}})},
                      {},
                      {}},
        SelectionCase{"OneValuatorIsNotEnough", {slave(6, "Dial", {buttons(3), rel(0), rel(2)})}, {}, {}},
        SelectionCase{"NoButtonIsNotEnough", {slave(6, "Stick", {buttons(0), rel(0), rel(1)})}, {}, {}},
        SelectionCase{
            "EmptyAbsoluteRangeIsNoAxis", {slave(6, "Flat", {buttons(3), abs(0, 5, 5, 5), abs(1, 0, 10, 0)})}, {}, {}}),
    CaseName{});

TEST(X11PointerDescription, OrdinaryDeviceIsARawPointerWithButtonsMotionAndBothWheels) {
    // Ten buttons give six elements, because X11 buttons 4 to 7 are wheel steps. Relative 2 and 3
    // are the vertical and horizontal wheels, present even with no scroll class, and only x and y
    // get initial samples, at 0.
    const X11Enumeration e = group({slave(6, "Xvfb mouse", {rel(0), rel(1), buttons(10)})});
    ASSERT_EQ(e.groups.size(), 1u);
    const X11Group& g = e.groups.at("device:6");
    EXPECT_EQ(g.descriptor.backend, "pointer");
    EXPECT_EQ(g.descriptor.key, "x11:Xvfb mouse");
    EXPECT_EQ(g.descriptor.name, "Xvfb mouse");
    EXPECT_EQ(g.descriptor.kind, DeviceKind::pointer);
    EXPECT_EQ(g.descriptor.pointer_domain, PointerDomain::device);
    // Buttons 1, 2, 3 and 8, 9, 10; 4 to 7 are wheel steps.
    EXPECT_EQ(g.descriptor.elements,
              (std::vector<Element>{button(0), button(1), button(2), button(3), button(4), button(5), relative(0),
                                    relative(1), relative(2), relative(3)}));
    expect_samples(g.initial, {at(relative(0), 0), at(relative(1), 0)});
    EXPECT_NO_THROW(g.descriptor.validate());
    // The source for device 6 points back to its group's id and carries the identity the router
    // sees.
    EXPECT_EQ(e.sources.at(6).group, 6u);
    EXPECT_EQ(e.sources.at(6).key, "x11:Xvfb mouse");
}

// A device may give itself any name; a group the router refused would take
// every X11 pointer down with it at each rescan.
TEST(X11PointerDescription, AnyDeviceNameGivesAGroupTheRouterTakes) {
    // A control character is shown as a space, a name of 1100 characters is cut to 256, and an
    // empty name becomes "Linux pointer"; each result passes validate.
    const std::pair<std::string, std::string> cases[] = {
        {"Gun\x1B[0m", "Gun [0m"},
        {std::string(1100, 'g'), std::string(256, 'g')},
        {"", "Linux pointer"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name);
        const X11Enumeration e = group({mouse(6, name)});
        ASSERT_EQ(e.groups.size(), 1u);
        const DeviceDescriptor& d = e.groups.at("device:6").descriptor;
        EXPECT_EQ(d.name, shown);
        EXPECT_NO_THROW(d.validate());
    }
}

// Thirty buttons still stop at X11 button 23: three elements for buttons 1 to 3 and sixteen for 8
// to 23, 19 in all, followed by the four relative elements.
TEST(X11PointerDescription, ThirtyButtonsGiveButtonElementsForOneToThreeAndEightToTwentyThree) {
    const X11Enumeration e = group({slave(6, "Many", {buttons(30), rel(0), rel(1)})});
    std::vector<Element> expected;
    for (int index = 0; index <= 18; ++index) {
        expected.push_back(button(index));
    }
    for (int index = 0; index < 4; ++index) {
        expected.push_back(relative(index));
    }
    EXPECT_EQ(e.groups.at("device:6").descriptor.elements, expected);
}

TEST(X11PointerDescription, AbsoluteValuatorsStartAtTheirNormalisedPositionAndRecordTheirRange) {
    const X11Enumeration e = group({slave(6, "Tablet", {buttons(3), abs(0, 0, 1000, 250), abs(1, 100, 200, 250)})});
    // X's 250 within 0 to 1000 gives 0.25; Y's 250 lies beyond its range of 100 to 200, so
    // (250-100)/100 = 1.5 is clamped to 1.
    expect_samples(e.groups.at("device:6").initial, {at(absolute(0), 0.25f), at(absolute(1), 1)});
    // The source keeps each axis's valuator number, absolute flag and range for translating later
    // motion.
    const X11Source& source = e.sources.at(6);
    EXPECT_TRUE(source.x.absolute);
    EXPECT_EQ(source.x.maximum, 1000.0);
    EXPECT_EQ(source.y.number, 1u);
    EXPECT_EQ(source.y.minimum, 100.0);
}

TEST(X11PointerDescription, ScrollValuatorsAreRecordedAndALaterClassReplacesAnEarlierOne) {
    // Of the two vertical classes, the later one wins: valuator 3 with an increment of 120. The
    // horizontal class has an increment of 0, so horizontal scrolling is absent.
    const X11Enumeration e =
        group({slave(6, "Mouse", {buttons(7), rel(0), rel(1), vscroll(2, 1.0), vscroll(3, 120.0), hscroll(4, 0.0)})});
    const X11Source& source = e.sources.at(6);
    EXPECT_TRUE(source.vertical.present);
    EXPECT_EQ(source.vertical.number, 3u);
    EXPECT_EQ(source.vertical.increment, 120.0);
    EXPECT_FALSE(source.horizontal.present);  // an increment of 0 is no scroll valuator
}

TEST(X11PointerDescription, DesktopPointerTakesEveryMembersElementsAndItsFirstMembersInitialValues) {
    // Absolute member 9 and relative member 8 form seat 13 under the smaller id, 8. The nine
    // buttons of member 8 (1 to 3, 8 and 9) give button elements 0 to 4, followed by the four
    // relative and the two absolute elements, each listed once.
    const X11Enumeration e = group({
        slave(9, "xwayland-pointer:13", {buttons(3), abs(0, 0, 100, 50), abs(1, 0, 100, 25)}),
        slave(8, "xwayland-relative-pointer:13", {buttons(9), rel(0), rel(1)}),
    });
    ASSERT_EQ(e.groups.size(), 1u);
    const X11Group& g = e.groups.at("seat:13");
    EXPECT_EQ(g.descriptor.key, "x11:desktop-pointer");
    EXPECT_EQ(g.descriptor.name, "Desktop pointer (combined)");
    EXPECT_EQ(g.descriptor.pointer_domain, PointerDomain::desktop);
    EXPECT_EQ(g.id(), 8u);
    EXPECT_EQ(g.members, (std::set<std::uint16_t>{8, 9}));
    EXPECT_EQ(g.descriptor.elements,
              (std::vector<Element>{button(0), button(1), button(2), button(3), button(4), relative(0), relative(1),
                                    relative(2), relative(3), absolute(0), absolute(1)}));
    // The absolute member's positions, 50 and 25 on 0 to 100, start at 0.5 and 0.25, followed by 0
    // for the relative axes.
    expect_samples(g.initial, {at(absolute(0), 0.5f), at(absolute(1), 0.25f), at(relative(0), 0), at(relative(1), 0)});
    // The sources of both members point at group 8, so events from either one update the single
    // device.
    EXPECT_EQ(e.sources.at(9).group, 8u);
    EXPECT_EQ(e.sources.at(8).group, 8u);
    EXPECT_NO_THROW(g.descriptor.validate());
}

struct ButtonCase {
    const char* name;
    std::uint32_t button;
    std::optional<std::uint16_t> element;
};

class X11ButtonNumbers : public ::testing::TestWithParam<ButtonCase> {};

// X11 buttons 1, 2 and 3 map to elements 0, 2 and 1. Buttons 4 to 7 are wheel steps and give no
// element, buttons 8 to 23 map to 3 to 18, and 24 and 0 give none.
TEST_P(X11ButtonNumbers, MapToButtonElementsWithMiddleAndRightSwapped) {
    EXPECT_EQ(x11_button_element(GetParam().button), GetParam().element);
}

INSTANTIATE_TEST_SUITE_P(Cases, X11ButtonNumbers,
                         ::testing::Values(ButtonCase{"Left", 1, 0}, ButtonCase{"Middle", 2, 2},
                                           ButtonCase{"Right", 3, 1}, ButtonCase{"WheelUp", 4, std::nullopt},
                                           ButtonCase{"WheelRight", 7, std::nullopt}, ButtonCase{"Back", 8, 3},
                                           ButtonCase{"Last", 23, 18}, ButtonCase{"PastTheLast", 24, std::nullopt},
                                           ButtonCase{"None", 0, std::nullopt}),
                         CaseName{});

// The first field is the signed integer part and the second a 32-bit fraction: -3 plus 0x80000000
// (a half) is -2.5, and 0x40000000 is a quarter.
TEST(X11FixedPoint, IsTheIntegerPartPlusTheFraction) {
    EXPECT_EQ(fixed_to_double({-3, 0x80000000u}), -2.5);
    EXPECT_EQ(fixed_to_double({120, 0}), 120.0);
    EXPECT_EQ(fixed_to_double({0, 0x40000000u}), 0.25);
}

}  // namespace
}  // namespace orvane::host_input::pointer
