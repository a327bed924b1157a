#pragma once
// What the tests of the session layer, the runtime and the handler share: the
// fixed profile a session opens with, an open session beside a registered pad,
// and the delivery lines of the sessions opened while a trace lives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host_input/core/input_profile.hpp"
#include "host_input/core/session_host.hpp"
#include "tests/support/clog_capture.hpp"
#include "tests/support/elements.hpp"

namespace tessera::test_support {

// The service's profile for a category: version 5 and nothing but its id.
inline orvane::host_input::InputProfile shared_profile(const std::string& category) {
    orvane::host_input::InputProfile profile;
    profile.id = "shared_" + category;
    return profile;
}

// A controller session of a fresh host, with a pad registered after it opened.
class SessionWithPad : public ::testing::Test {
protected:
    void SetUp() override {
        session = host.open(shared_profile("controller"), {{"service", orvane::host_input::InputActionKind::button}});
        pad = host.router().add_device(make_pad(), nullptr, 0);
    }

    orvane::host_input::SessionHost host;
    std::shared_ptr<orvane::host_input::InputSession> session;
    orvane::host_input::DeviceToken pad = 0;
};

// The one place where a change of a session's focus or menu flag shows, even
// once the session has been closed.
class DeliveryTraceCapture {
public:
    DeliveryTraceCapture() { setenv("ORVANE_INPUT_TRACE", "1", 1); }
    ~DeliveryTraceCapture() { unsetenv("ORVANE_INPUT_TRACE"); }
    DeliveryTraceCapture(const DeliveryTraceCapture&) = delete;
    DeliveryTraceCapture& operator=(const DeliveryTraceCapture&) = delete;

    std::string lines() const { return clog_.text(); }

private:
    ClogCapture clog_;
};

}  // namespace tessera::test_support
