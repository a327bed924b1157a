#pragma once
// What the pointer provider's tests expect: elements and samples named by
// kind and index, compared in order, and the router's view of a pointer.

#include "host_input/core/element.hpp"
#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/named_cases.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/router_probes.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orvane::host_input {

inline void PrintTo(const Element& e, std::ostream* out) {
    *out << "{" << int(e.kind) << "," << e.index << "," << int(e.channel) << "}";
}

inline void PrintTo(const ElementSample& s, std::ostream* out) {
    PrintTo(s.element, out);
    *out << "=" << s.value;
}

namespace pointer {
namespace {
using tessera::test_support::CaseName;
using tessera::test_support::PrintTo;
}  // namespace

namespace test {

using tessera::test_support::catalogued;
using tessera::test_support::value_of;
using tessera::test_support::values_of;
using tessera::test_support::wait_until;

inline Element button(int index) { return tessera::test_support::el(ElementKind::button, index); }
inline Element relative(int index) { return tessera::test_support::el(ElementKind::relative, index); }
inline Element absolute(int index) { return tessera::test_support::el(ElementKind::absolute, index); }

inline ElementSample at(Element element, float value) { return ElementSample{element, value}; }

inline std::vector<Element> elements_of(const std::vector<ElementSample>& samples) {
    std::vector<Element> elements;
    for (const ElementSample& sample : samples) {
        elements.push_back(sample.element);
    }
    return elements;
}

// Samples compared in order, element and exact value.
inline void expect_samples(const std::vector<ElementSample>& actual, const std::vector<ElementSample>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].element, expected[i].element) << "sample " << i;
        EXPECT_EQ(actual[i].value, expected[i].value) << "sample " << i;
    }
}

// The token of the registered device with this identity; 0 when there is none.
inline DeviceToken token_of(InputRouter& router, const std::string& key) {
    const auto entry = catalogued(router, key);
    return entry ? entry->token : 0;
}

// Its descriptor; an empty one when there is none.
inline DeviceDescriptor descriptor_of(InputRouter& router, const std::string& key) {
    const auto entry = catalogued(router, key);
    return entry ? entry->descriptor : DeviceDescriptor{};
}

}  // namespace test
}  // namespace pointer
}  // namespace orvane::host_input
