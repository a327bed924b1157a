/*
 * Tests that learning on an InputSession, asking the router to capture the next input from a
 * device under a ticket, runs only while the session is focused in its menu and at its current
 * configuration revision. A ticket from learn is polled as listening, captured or cancelled; a
 * change of focus, a poll outside the focused menu, cancel_learning or the host closing ends it.
 * Opening also installs the profile: an invalid profile throws the message its own validate gives,
 * and the failed open changes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_input/core/clock.hpp"
#include "host_input/core/session_host.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/error_of.hpp"
#include "tests/support/session_fixtures.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::error_of;
using tessera::test_support::SessionWithPad;
using tessera::test_support::shared_profile;

// The texts learn and the learning calls throw, compared by equality in the cases.
const char* const needs_menu_message = "Learning requires the focused session menu";
const char* const inactive_message = "Input session is no longer active";

class SessionLearning : public SessionWithPad {
protected:
    // Submits a full press of button 0 on the fixture's pad, which a listening ticket captures.
    bool press() { return host.router().submit({pad, el(ElementKind::button, 0), 1.0f, monotonic_now_ns()}); }
};

// Outside the focused menu learn throws needs_menu_message; inside it, revision 2 conflicts
// because the session is still at the revision its snapshot reports, which the later cases pass as
// 1.
TEST_F(SessionLearning, CapturesOnlyInTheFocusedMenuOfTheCurrentRevision) {
    for (const auto& [focused, menu] : {std::pair{false, true}, {true, false}}) {
        ASSERT_TRUE(session->set_delivery(focused, menu));
        EXPECT_EQ(error_of([&] { session->learn(pad, 1, LearningTarget::any); }), needs_menu_message);
    }
    ASSERT_TRUE(session->set_delivery(true, true));
    EXPECT_EQ(error_of([&] { session->learn(pad, 2, LearningTarget::any); }), "Input configuration revision conflict");

    const std::uint64_t ticket = session->learn(pad, session->snapshot().revision, LearningTarget::any);
    EXPECT_EQ(session->poll_learning(ticket).state, LearningState::listening);
    ASSERT_TRUE(press());
    const LearningStatus status = session->poll_learning(ticket);
    EXPECT_EQ(status.state, LearningState::captured);
    EXPECT_EQ(status.event.device, pad);
    EXPECT_EQ(status.event.element, el(ElementKind::button, 0));
}

// Calling set_delivery again with the same flags keeps a captured ticket captured; switching focus
// off cancels it and clears the captured event back to zeros.
TEST_F(SessionLearning, RepeatedDeliveryKeepsTheCaptureAndAFocusChangeLosesIt) {
    ASSERT_TRUE(session->set_delivery(true, true));
    const std::uint64_t ticket = session->learn(pad, 1, LearningTarget::any);
    ASSERT_TRUE(press());
    ASSERT_TRUE(session->set_delivery(true, true));
    EXPECT_EQ(session->poll_learning(ticket).state, LearningState::captured);

    ASSERT_TRUE(session->set_delivery(false, true));
    const LearningStatus status = session->poll_learning(ticket);
    EXPECT_EQ(status.state, LearningState::cancelled);
    EXPECT_EQ(status.event.device, 0u);
    EXPECT_EQ(status.event.value, 0.0f);
}

// A ticket begun directly on the router while unfocused is cancelled by the session's poll, which
// cancels before it reports any state.
TEST_F(SessionLearning, PollOutsideTheFocusedMenuCancelsFirst) {
    ASSERT_TRUE(session->set_delivery(false, true));
    // Begun behind the session's back, as nothing in the session allows it now.
    const std::uint64_t ticket = host.router().begin_learning(pad, monotonic_now_ns(), LearningTarget::any);
    EXPECT_EQ(session->poll_learning(ticket).state, LearningState::cancelled);
}

// After host.close the session's poll and cancel throw inactive_message while learn throws
// needs_menu_message, and the router itself reports the second ticket cancelled.
TEST_F(SessionLearning, EndsWithTheSession) {
    ASSERT_TRUE(session->set_delivery(true, true));
    const std::uint64_t ticket = session->learn(pad, 1, LearningTarget::any);
    session->cancel_learning(ticket);
    EXPECT_EQ(session->poll_learning(ticket).state, LearningState::cancelled);

    const std::uint64_t second = session->learn(pad, 1, LearningTarget::any);
    host.close();
    EXPECT_EQ(error_of([&] { session->poll_learning(second); }), inactive_message);
    EXPECT_EQ(error_of([&] { session->cancel_learning(second); }), inactive_message);
    EXPECT_EQ(error_of([&] { session->learn(pad, 1, LearningTarget::any); }), needs_menu_message);
    EXPECT_EQ(host.router().poll_learning(second, monotonic_now_ns()).state, LearningState::cancelled);
}

// expected comes from validate itself, so the case checks that open passes the validator's message
// on unchanged; the later good open still gets session id 1 and install epoch 1, showing the
// failed open used up neither.
TEST(SessionInstall, OpenInstallsTheProfileOrChangesNothing) {
    SessionHost host;
    InputProfile bad;
    bad.id = "Not Valid";
    const std::vector<InputAction> actions = {{"service", InputActionKind::button}};
    const std::string expected = error_of([&] { bad.validate(actions); });
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(error_of([&] { host.open(InputProfile(bad), std::vector<InputAction>(actions)); }), expected);

    auto session = host.open(shared_profile("controller"), std::vector<InputAction>(actions));
    const SessionSnapshot snapshot = session->snapshot();
    EXPECT_EQ(snapshot.session_id, 1u);
    EXPECT_EQ(snapshot.stats.install_epoch, 1u);
}

}  // namespace
}  // namespace orvane::host_input
