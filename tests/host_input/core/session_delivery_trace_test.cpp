// Each case runs in a process of its own (one CTest test per case), so the
// input trace's one-time reading of the environment sees what the case sets.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host_input/core/session_host.hpp"
#include "tests/support/clog_capture.hpp"
#include "tests/support/session_fixtures.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::ClogCapture;
using tessera::test_support::lines_of;
using tessera::test_support::shared_profile;

// Fixture giving each case a trace file named after the case and switching the SD1 trace on
// through the environment before the case body builds any SessionHost.
class DeliveryTrace : public ::testing::Test {
protected:
    void SetUp() override {
        trace_file_ = ::testing::TempDir() + "delivery_trace_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        // Removing a leftover file first means the line counts read later come only from this
        // case's run.
        std::remove(trace_file_.c_str());
        // Both variables are set in SetUp, ahead of the first trace call in the case body, because
        // the trace reads its environment once per process.
        setenv("ORVANE_SD1_INPUT_TRACE", "1", 1);
        setenv("ORVANE_SD1_INPUT_TRACE_FILE", trace_file_.c_str(), 1);
    }
    void TearDown() override { std::remove(trace_file_.c_str()); }

    // Reads the whole trace file and splits it into lines; a file that was never created gives an
    // empty stream and so an empty result.
    std::vector<std::string> trace_lines() const {
        std::ifstream in(trace_file_);
        std::stringstream text;
        text << in.rdbuf();
        return lines_of(text.str());
    }

    std::string trace_file_;
};

std::shared_ptr<InputSession> open(SessionHost& host) {
    return host.open(shared_profile("midi"), {{"service", InputActionKind::button}});
}

// The repeated set_delivery(true, true) changes neither flag and writes nothing, so only the first
// call and the switch of focus write, giving two clog lines and two trace lines.
TEST_F(DeliveryTrace, WritesBothLinesOnlyWhenAFlagChanges) {
    setenv("ORVANE_INPUT_TRACE", "yes", 1);
    ClogCapture clog;
    SessionHost host;
    auto session = open(host);
    ASSERT_TRUE(session->set_delivery(true, true));
    ASSERT_TRUE(session->set_delivery(true, true));
    ASSERT_TRUE(session->set_delivery(false, true));

    EXPECT_EQ(clog.lines(), (std::vector<std::string>{"input-delivery session=1 focused=1 menu=1",
                                                      "input-delivery session=1 focused=0 menu=1"}));
    const std::vector<std::string> trace = trace_lines();
    ASSERT_EQ(trace.size(), 2u);
    // The microsecond stamp is left free as \d+ because its value depends on the clock at the time
    // of the call.
    EXPECT_TRUE(std::regex_match(trace[0], std::regex(R"(sd1-input t_us=\d+ delivery session=1 focused=1 menu=1)")))
        << trace[0];
    EXPECT_TRUE(std::regex_match(trace[1], std::regex(R"(sd1-input t_us=\d+ delivery session=1 focused=0 menu=1)")))
        << trace[1];
}

// ORVANE_INPUT_TRACE set to the empty string still turns on the clog line; once unset, clog stays
// empty while the SD1 trace file keeps growing, so it holds one line from each of the two hosts.
TEST_F(DeliveryTrace, StandardLogLineNeedsOnlyTheVariableToExist) {
    setenv("ORVANE_INPUT_TRACE", "", 1);
    {
        ClogCapture clog;
        SessionHost host;
        ASSERT_TRUE(open(host)->set_delivery(false, true));
        EXPECT_EQ(clog.lines(), std::vector<std::string>{"input-delivery session=1 focused=0 menu=1"});
    }
    unsetenv("ORVANE_INPUT_TRACE");
    ClogCapture clog;
    SessionHost host;
    ASSERT_TRUE(open(host)->set_delivery(false, true));
    EXPECT_TRUE(clog.lines().empty());
    EXPECT_EQ(trace_lines().size(), 2u);
}

// A released session's set_delivery returns false and must write to neither log, even while the
// next session is active.
TEST_F(DeliveryTrace, SessionNoLongerCurrentWritesNothing) {
    setenv("ORVANE_INPUT_TRACE", "1", 1);
    ClogCapture clog;
    SessionHost host;
    auto first = open(host);
    first->release();
    auto second = open(host);

    EXPECT_FALSE(first->set_delivery(true, true));
    EXPECT_TRUE(second->is_active());
    EXPECT_TRUE(clog.lines().empty());
    EXPECT_TRUE(trace_lines().empty());
}

}  // namespace
}  // namespace orvane::host_input
