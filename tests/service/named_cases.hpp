#pragma once
// Table cases of parameterised tests carry a `name`: gtest lists each case by
// it and prints it in place of the case's bytes.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tessera::setup {
// The tests' own unnamed namespace, where gtest looks for PrintTo.
namespace {

template <typename Case>
concept NamedCase = requires(const Case& c) { std::string(c.name); };

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

struct CaseName {
    template <NamedCase Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace
}  // namespace tessera::setup
