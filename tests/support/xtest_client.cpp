/*
 * Wraps one xcb connection. The constructor connects and keeps the first screen's root window.
 * Each input method sends one XTEST fake-input request, then sync() makes a GetInputFocus round
 * trip, so the server has handled the event before the method returns. Replies come through
 * reply_within_limit, which flushes and then polls the connection's socket against a ten-second
 * deadline; device_id and set_device_property free what it returns.
 */
#include "tests/support/xtest_client.hpp"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace tessera::test_support {

namespace {

constexpr std::chrono::seconds reply_limit{10};

// The reply to a request, or null when the server refused it, the connection
// broke or no answer came in time; only the last fails the test here.
template <typename Reply>
Reply* reply_within_limit(xcb_connection_t* connection, unsigned int sequence, const char* request) {
    // Fixed once before the loop, so repeated wake-ups without the reply cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + reply_limit;
    // Requests wait in xcb's buffer until flushed; without this, the server might never get the
    // request, and the wait could only time out.
    xcb_flush(connection);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Nonzero means the request is finished. The reply is set on success, the error on
        // refusal, and neither if the connection broke. The error is dropped and null is returned,
        // without failing the test.
        if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
            std::free(error);
            return static_cast<Reply*>(reply);
        }
        // Whatever is left of the deadline bounds the poll; for example, 9400 ms after 600 ms
        // spent waiting.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{xcb_get_file_descriptor(connection), POLLIN, 0};
        // Only a timeout ends the wait. A readable socket, or a poll that was interrupted (-1),
        // loops back to ask for the reply again.
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) == 0) {
            ADD_FAILURE() << "the X server did not answer " << request << " within " << reply_limit.count() << " s";
            return nullptr;
        }
    }
}

}  // namespace

// xcb returns a connection in an error state rather than null, so after a failure root_ stays 0
// and the destructor still disconnects.
XTestClient::XTestClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) {
        ADD_FAILURE() << "cannot connect to " << display;
        return;
    }
    // The first screen's root is the window that key and button events are sent to.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

XTestClient::~XTestClient() { xcb_disconnect(connection_); }

bool round_trip(xcb_connection_t* connection) {
    auto* reply = reply_within_limit<xcb_get_input_focus_reply_t>(connection, xcb_get_input_focus(connection).sequence,
                                                                  "GetInputFocus");
    const bool answered = reply != nullptr;
    std::free(reply);
    return answered;
}

void XTestClient::sync() { round_trip(connection_); }

void XTestClient::key(std::uint8_t keycode, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, root_, 0, 0,
                        0);
    sync();
}

void XTestClient::button(std::uint8_t button, bool press) {
    xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root_, 0,
                        0, 0);
    sync();
}

void XTestClient::move_by(std::int16_t dx, std::int16_t dy) {
    // Detail 1: relative to where the pointer is.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, dx, dy, 0);
    sync();
}

void XTestClient::device_button_press(std::uint8_t device, std::uint8_t button) {
    // DeviceButtonPress is the fourth of XInput 1's events.
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection_, &xcb_input_id);
    // A failed ASSERT returns from this method, so no request is sent when XInput is absent.
    ASSERT_TRUE(xinput != nullptr && xinput->present);
    xcb_test_fake_input(connection_, static_cast<std::uint8_t>(xinput->first_event + 3), button, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, device);
    sync();
}

int XTestClient::device_id(const std::string& name) {
    auto* reply = reply_within_limit<xcb_input_xi_query_device_reply_t>(
        connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL).sequence, "XIQueryDevice");
    int id = -1;
    if (reply != nullptr) {
        // Names carry no terminator, so their length comes from the reply. If several devices
        // share a name, the last match wins.
        for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem > 0;
             xcb_input_xi_device_info_next(&it)) {
            const std::string device(xcb_input_xi_device_info_name(it.data),
                                     static_cast<std::size_t>(xcb_input_xi_device_info_name_length(it.data)));
            if (device == name) {
                id = it.data->deviceid;
            }
        }
    }
    std::free(reply);
    return id;
}

void XTestClient::set_device_property(int device, const std::string& property, const std::string& value) {
    auto* atom = reply_within_limit<xcb_intern_atom_reply_t>(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(property.size()), property.c_str()).sequence,
        "InternAtom");
    // Returns on failure, so no property change is sent without an atom.
    ASSERT_NE(atom, nullptr);
    // xcb sends the items padded to four bytes and reads the padding too.
    std::vector<char> items(value.begin(), value.end());
    // Rounds up to whole four-byte units, e.g. 5 bytes to 8, while the request still counts only
    // value.size() items.
    items.resize((value.size() + 3) / 4 * 4, '\0');
    xcb_input_xi_change_property(connection_, static_cast<xcb_input_device_id_t>(device), XCB_PROP_MODE_REPLACE, 8,
                                 atom->atom, XCB_ATOM_STRING, static_cast<std::uint32_t>(value.size()), items.data());
    std::free(atom);
    sync();
}

}  // namespace tessera::test_support
