/*
 * Checks the element rules and descriptor validation: which kind, index and channel triples
 * is_valid_element accepts, which values is_valid_element_value accepts for each kind, that
 * elements order by kind, then index, then channel, and which message DeviceDescriptor::validate
 * throws for each broken rule. Elements are built from plain numbers with el, so kind numbers both
 * tables reject, 12 and 255, are covered as well. Each descriptor case changes one thing on a
 * descriptor that passes, then expects either no throw or a std::invalid_argument with exactly the
 * given message.
 */
#include "host_input/core/element.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "tests/support/elements.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;

struct ElementCase {
    Element element;
    bool valid;
};

TEST(ElementRule, AcceptsEachKindWithinItsIndexAndChannelBounds) {
    // Each accepted row sits next to one just past a limit: index 127 against 128, index 4095
    // against 4096, channel 15 against 16, and for kind 8 index 0 against index 1.
    const ElementCase cases[] = {
        {el(8, 0, 15), true},   {el(8, 1, 0), false},   {el(11, 0, 3), true},  {el(11, 2, 0), false},
        {el(6, 127, 15), true}, {el(6, 128, 0), false}, {el(7, 127, 0), true}, {el(10, 128, 0), false},
        {el(0, 4095), true},    {el(0, 4096), false},   {el(1, 0, 1), false},  {el(9, 4095), true},
        {el(12, 0), false},     {el(6, 0, 16), false},  {el(255, 0), false},   {el(5, 10), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_element(c.element), c.valid)
            << "kind " << int(c.element.kind) << " index " << c.element.index << " channel " << int(c.element.channel);
    }
}

struct ValueCase {
    Element element;
    float value;
    bool valid;
};

TEST(ElementRule, ValuesFollowTheirKind) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Per the rows, kind 0 takes 0 or 1 but not 0.5, and −0.0 counts as 0; kind 2 stays within −1
    // to 1; kind 3 within ±1000000; kind 4 within 0 to 1. NaN and infinities fail for every kind
    // tried, and kind 12 fails even with 0.
    const ValueCase cases[] = {
        {el(0, 1), 0.5f, false},      {el(0, 1), -0.0f, true},       {el(0, 1), 1.0f, true},
        {el(1, 1), 2.0f, false},      {el(5, 1), 1.0f, true},        {el(9, 1), -1.0f, false},
        {el(2, 0), -1.0f, true},      {el(2, 0), 1.0001f, false},    {el(8, 0, 2), 1.0f, true},
        {el(3, 0), 1000000.0f, true}, {el(3, 0), 1000001.0f, false}, {el(3, 0), -1000000.0f, true},
        {el(4, 0), -0.0001f, false},  {el(4, 0), 1.0f, true},        {el(6, 60, 1), 0.5f, true},
        {el(7, 1), 1.5f, false},      {el(10, 1), 0.0f, true},       {el(11, 0), -0.1f, false},
        {el(3, 0), nan, false},       {el(3, 0), inf, false},        {el(2, 0), -inf, false},
        {el(0, 0), nan, false},       {el(4, 0), nan, false},        {el(12, 0), 0.0f, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_element_value(c.element, c.value), c.valid)
            << "kind " << int(c.element.kind) << " value " << c.value;
    }
}

TEST(ElementOrder, SortsByKindThenIndexThenChannel) {
    // el(0, 4095) sorting before el(1, 0) shows that kind outranks even the largest index.
    EXPECT_LT(el(0, 4095), el(1, 0));
    EXPECT_LT(el(6, 1, 15), el(6, 2, 0));
    EXPECT_LT(el(6, 1, 0), el(6, 1, 1));
    EXPECT_EQ(el(2, 3), el(2, 3));
}

// Passes validate(), so each case below breaks only the rule it changes and the message names that
// rule.
DeviceDescriptor good_descriptor() {
    DeviceDescriptor d;
    d.backend = "sdl3";
    d.key = "guid:ff00";
    d.name = "Pad";
    d.kind = DeviceKind::gamepad;
    d.elements = {el(1, 0), el(2, 0)};
    return d;
}

struct DescriptorCase {
    const char* what;
    void (*change)(DeviceDescriptor&);
    const char* message;  // nullptr: accepted
};

TEST(DescriptorCheck, ReportsTheFirstBrokenRule) {
    // The identity rows set the limits: a backend of 1 to 64 characters with no upper case, a key
    // of up to 1024 bytes, and a non-empty name of up to 256 bytes. Control bytes such as tab or
    // DEL are refused, while UTF-8 bytes in a name are accepted.
    const DescriptorCase cases[] = {
        {"upper-case backend", [](DeviceDescriptor& d) { d.backend = "SDL3"; }, "Invalid device identity"},
        {"empty backend", [](DeviceDescriptor& d) { d.backend.clear(); }, "Invalid device identity"},
        {"65-char backend", [](DeviceDescriptor& d) { d.backend.assign(65, 'a'); }, "Invalid device identity"},
        {"64-char backend", [](DeviceDescriptor& d) { d.backend.assign(64, '.'); }, nullptr},
        {"1024-byte key", [](DeviceDescriptor& d) { d.key.assign(1024, 'k'); }, nullptr},
        {"1025-byte key", [](DeviceDescriptor& d) { d.key.assign(1025, 'k'); }, "Invalid device identity"},
        {"empty name", [](DeviceDescriptor& d) { d.name.clear(); }, "Invalid device identity"},
        {"257-byte name", [](DeviceDescriptor& d) { d.name.assign(257, 'n'); }, "Invalid device identity"},
        {"tab in name", [](DeviceDescriptor& d) { d.name = "a\tb"; }, "Invalid device identity"},
        {"DEL in key", [](DeviceDescriptor& d) { d.key = "a\x7f"; }, "Invalid device identity"},
        {"UTF-8 name", [](DeviceDescriptor& d) { d.name = "Manette \xc3\xa9t\xc3\xa9"; }, nullptr},
        {"kind 9, no elements",
         [](DeviceDescriptor& d) {
             // Kind and element count are both broken here; the expected message shows that the
             // kind is checked first.
             d.kind = static_cast<DeviceKind>(9);
             d.elements.clear();
         },
         "Invalid device kind"},
        {"kind 4 and domain 3",
         [](DeviceDescriptor& d) {
             // Accepted, so validate() refuses neither this kind nor this pointer_domain value.
             d.kind = DeviceKind::reserved;
             d.pointer_domain = static_cast<PointerDomain>(3);
         },
         nullptr},
        {"no elements", [](DeviceDescriptor& d) { d.elements.clear(); }, "Invalid device element count"},
        {"8192 elements",
         [](DeviceDescriptor& d) {
             // Two kinds of 4096 indices each give 8192 distinct valid elements, the largest count
             // accepted.
             d.elements.clear();
             for (int kind : {0, 1}) {
                 for (int i = 0; i < 4096; ++i)
                     d.elements.push_back(el(kind, i));
             }
         },
         nullptr},
        {"8193 elements",
         [](DeviceDescriptor& d) {
             // A third kind stops after one element, giving 4096 + 4096 + 1 = 8193.
             d.elements.clear();
             for (int kind : {0, 1, 2}) {
                 for (int i = 0; i < 4096 && d.elements.size() < 8193; ++i)
                     d.elements.push_back(el(kind, i));
             }
         },
         "Invalid device element count"},
        {"duplicate apart",
         [](DeviceDescriptor& d) {
             // The duplicate is not adjacent to its twin, so duplicates are found anywhere in the
             // list.
             d.elements = {el(1, 0), el(2, 0), el(1, 0)};
         },
         "Invalid or duplicate device element"},
        {"invalid element",
         [](DeviceDescriptor& d) {
             // Channel 1 is invalid for kind 1, and it gets the same message as a duplicate.
             d.elements = {el(1, 0), el(1, 0, 1)};
         },
         "Invalid or duplicate device element"},
    };
    for (const auto& c : cases) {
        DeviceDescriptor d = good_descriptor();
        c.change(d);
        if (c.message == nullptr) {
            EXPECT_NO_THROW(d.validate()) << c.what;
        } else {
            // An accepted broken descriptor is recorded by ADD_FAILURE, and an exception of
            // another type escapes the catch and fails the test.
            try {
                d.validate();
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), c.message) << c.what;
            }
        }
    }
}

}  // namespace
}  // namespace orvane::host_input
