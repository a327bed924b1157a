#pragma once
// What the tests of the session layer and of the input runtime share: the
// message a call throws, the fixed profile a session opens with, and an open
// session beside a registered pad.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "device_fixtures.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/session_host.hpp"

namespace orvane::host_input::test {

// The message of what `action` throws, or "" when it returns.
inline std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// The service's profile for a category: version 5 and nothing but its id.
inline InputProfile shared_profile(const std::string& category) {
    InputProfile profile;
    profile.id = "shared_" + category;
    return profile;
}

// A controller session of a fresh host, with a pad registered after it opened.
class SessionWithPad : public ::testing::Test {
protected:
    void SetUp() override {
        session = host.open(shared_profile("controller"), {{"service", InputActionKind::button}});
        pad = host.router().add_device(make_pad(), nullptr, 0);
    }

    SessionHost host;
    std::shared_ptr<InputSession> session;
    DeviceToken pad = 0;
};

}  // namespace orvane::host_input::test
