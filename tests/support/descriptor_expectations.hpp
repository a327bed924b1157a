/*
 * expect_descriptor compares two device descriptors one field at a time with EXPECT_EQ, so a
 * mismatch names the field and every differing field is reported, not only the first.
 */
#pragma once
// A descriptor compared field by field, so a failure names the field.

#include <gtest/gtest.h>

#include "host_input/core/element.hpp"

namespace tessera::test_support {

inline void expect_descriptor(const orvane::host_input::DeviceDescriptor& actual,
                              const orvane::host_input::DeviceDescriptor& expected) {
    EXPECT_EQ(actual.backend, expected.backend);
    EXPECT_EQ(actual.key, expected.key);
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.kind, expected.kind);
    // The element lists compare whole, in order.
    EXPECT_EQ(actual.elements, expected.elements);
    EXPECT_EQ(actual.rumble, expected.rumble);
    EXPECT_EQ(actual.reported_type, expected.reported_type);
    EXPECT_EQ(actual.vendor, expected.vendor);
    EXPECT_EQ(actual.product, expected.product);
    EXPECT_EQ(actual.pointer_domain, expected.pointer_domain);
    EXPECT_EQ(actual.force_feedback, expected.force_feedback);
}

}  // namespace tessera::test_support
