#pragma once
// The one style for parameterised tests: a table of case structs whose first
// member is a `name`, given to INSTANTIATE_TEST_SUITE_P with CaseName(), so
// gtest lists each case by it. For gtest to print the case by name too, the
// test file says `using tessera::test_support::PrintTo;` in the namespace of
// its case structs (gtest finds PrintTo by argument-dependent lookup).

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tessera::test_support {

template <typename Case>
concept NamedCase = requires(const Case& c) {
    std::string(c.name);
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

struct CaseName {
    template <NamedCase Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace tessera::test_support
