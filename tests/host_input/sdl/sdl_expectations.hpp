#pragma once
// What the SDL provider's tests expect: elements named by kind and index, and
// descriptors compared field by field.

#include "host_input/core/element.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvane::host_input::testing_sdl {

inline Element el(ElementKind kind, int index) {
    return Element{kind, static_cast<std::uint16_t>(index), 0};
}

inline void expect_descriptor(const DeviceDescriptor& actual, const DeviceDescriptor& expected) {
    EXPECT_EQ(actual.backend, expected.backend);
    EXPECT_EQ(actual.key, expected.key);
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.kind, expected.kind);
    EXPECT_EQ(actual.elements, expected.elements);
    EXPECT_EQ(actual.rumble, expected.rumble);
    EXPECT_EQ(actual.reported_type, expected.reported_type);
    EXPECT_EQ(actual.vendor, expected.vendor);
    EXPECT_EQ(actual.product, expected.product);
    EXPECT_EQ(actual.pointer_domain, expected.pointer_domain);
    EXPECT_EQ(actual.force_feedback, expected.force_feedback);
}

}  // namespace orvane::host_input::testing_sdl
