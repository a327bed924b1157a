// The request handler in-process: a real runtime and session, with devices
// that the test registers with the router in place of a provider.

#include "service/request_handler.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <span>
#include <string>
#include <vector>

#include "host_input/core/clock.hpp"
#include "service/input_runtime.hpp"
#include "service/service.hpp"
#include "service/setup_categories.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/error_of.hpp"
#include "tests/support/pump_until.hpp"
#include "tests/support/session_fixtures.hpp"

namespace tessera::setup {
namespace {

namespace hi = orvane::host_input;

using test_support::DeliveryTraceCapture;
using test_support::el;
using test_support::make_device;

// The compact bytes that the expectations compare against, also used to label a failing case by
// its payload.
QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Each key is `length` copies of one letter, cycling a to z, so keys 26 apart are equal:
// strings(64, 1024) holds repeats.
QJsonArray strings(int count, qsizetype length) {
    QJsonArray keys;
    for (int i = 0; i < count; ++i) {
        keys.append(QString(length, QChar('a' + i % 26)));
    }
    return keys;
}

// Keys that differ from each other.
QJsonArray distinct_keys(int count, qsizetype length) {
    // Each key is its decimal index padded with 'k' to `length`, e.g. 7 with length 4 gives
    // "7kkk", so keys differ while the number fits.
    QJsonArray keys;
    for (int i = 0; i < count; ++i) {
        keys.append(QString::number(i).leftJustified(length, QChar('k')));
    }
    return keys;
}

// How far enter() takes a fresh service before the request under test.
enum class State { none, unfocused, focused, focused_midi };

// Messages shared by many refusal cases; each must match the error text exactly.
const char* const no_session = "Open a device category first";
const char* const no_focus = "Device setup must have focus";
const char* const bad_device = "Invalid selected device";
const char* const disconnected = "Selected device is disconnected";
const char* const bad_key = "Invalid MIDI port key";
const char* const bad_target = "Invalid capture target";

// A state to enter, a request to send in it, and the message it must be refused with.
struct RefusalCase {
    State state;
    const char* operation;
    QJsonObject payload;
    const char* message;
};

class Handler : public ::testing::Test {
protected:
    // A "close" schedules a quit 20 ms on; it must fire here, not end the
    // event loop of a later test in the same process.
    void TearDown() override {
        QEventLoop loop;
        // 40 ms leaves a margin past the 20 ms before the quit that a close schedules.
        QTimer::singleShot(40, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The request goes straight to handle_request on the fixture's service; a refusal surfaces as
    // the failure that error_of reports.
    QJsonObject call(const QString& operation, const QJsonObject& payload = {}) {
        return handle_request(*service, operation, payload);
    }

    std::string error_of(const QString& operation, const QJsonObject& payload = {}) {
        return test_support::error_of([&] { call(operation, payload); });
    }

    // Only valid after an open has created the runtime.
    hi::InputRouter& router() { return service->runtime->router(); }

    // Tokens 1 to 4: keyboard, pointer, gamepad, MIDI; 5 was registered and removed.
    void enter(State state) {
        // With no open there is no session, so only the checks that come before the session check
        // can be reached.
        if (state == State::none) {
            return;
        }
        // Both categories get the same five devices registered below; only MIDI changes the
        // category.
        call("open", {{"category", state == State::focused_midi ? "midi" : "keyboard"}});
        using hi::DeviceKind;
        using hi::ElementKind;
        // Devices are added with no initial samples (nullptr, 0); the router hands out tokens in
        // order, giving 1 to 4.
        keyboard =
            router().add_device(make_device(DeviceKind::keyboard, {el(ElementKind::key, 4), el(ElementKind::key, 5)},
                                            "linux:0001:0002:k", "keyboard", "Keys"),
                                nullptr, 0);
        pointer = router().add_device(
            make_device(DeviceKind::pointer,
                        {el(ElementKind::button, 0), el(ElementKind::relative, 0), el(ElementKind::relative, 2)},
                        "linux:0003:0004:p", "pointer", "Mouse"),
            nullptr, 0);
        // The gamepad's extra fields give the catalogue non-default values: vendor 0x045e appears
        // as 1118 and product 0x028e as 654.
        hi::DeviceDescriptor pad_descriptor = make_device(
            DeviceKind::gamepad, {el(ElementKind::button, 1), el(ElementKind::axis, 0), el(ElementKind::button, 0)},
            "guid:03000000", "sdl3", "Pad");
        pad_descriptor.rumble = true;
        pad_descriptor.reported_type = "xbox360";
        pad_descriptor.vendor = 0x045e;
        pad_descriptor.product = 0x028e;
        gamepad = router().add_device(std::move(pad_descriptor), nullptr, 0);
        midi = router().add_device(
            make_device(DeviceKind::midi,
                        {el(ElementKind::midi_note, 60, 1), el(ElementKind::midi_control_change, 7, 1)}, "midi1:3:abc",
                        "midi1", "Keys 25"),
            nullptr, 0);
        // Added and at once removed, token 5 names a device the router knew but is now
        // disconnected; the assertion guards the numbering that the cases rely on.
        const hi::DeviceToken gone = router().add_device(
            make_device(DeviceKind::joystick, {el(ElementKind::button, 0)}, "guid:gone", "sdl3", "Gone"), nullptr, 0);
        router().remove_device(gone, hi::monotonic_now_ns());
        ASSERT_EQ(gone, 5u);
        // Focus is given in both focused states.
        if (state != State::unfocused) {
            call("focus", {{"focused", true}});
        }
        // Waiting here lets the MIDI cases see the provider's final stopped status.
        if (state == State::focused_midi) {
            // These tests run where no sequencer opens: the MIDI provider ends at start-up.
            ASSERT_TRUE(test_support::wait_until([&] { return !service->runtime->provider_status().midi.running; }));
        }
    }

    // Each case in a service of its own.
    void expect_refusals(std::span<const RefusalCase> cases) {
        // Replacing the service destroys the previous one, so no session, focus or capture carries
        // over between cases; the streamed operation and payload identify a failing case.
        for (const RefusalCase& c : cases) {
            service = std::make_unique<Service>();
            enter(c.state);
            EXPECT_EQ(error_of(c.operation, c.payload), c.message)
                << c.operation << " " << compact(c.payload).toStdString();
        }
    }

    // Each test starts with a fresh service; expect_refusals replaces it per case.
    std::unique_ptr<Service> service = std::make_unique<Service>();
    // Tokens stay 0 until enter() registers the devices.
    hi::DeviceToken keyboard = 0;
    hi::DeviceToken pointer = 0;
    hi::DeviceToken gamepad = 0;
    hi::DeviceToken midi = 0;
};

TEST_F(Handler, RefusesEachOperationWithItsMessage) {
    // The table shows several rules. Operation names and categories are case-sensitive. Close is
    // checked before the session. A token must be a decimal string of a non-zero value that fits
    // 64 bits; 18446744073709551616 is 2^64. Learn refuses a target of 4, -1, 1.5, a string, an
    // extra member or none. An unknown operation is refused by whichever check fails first. Poll
    // reports the missing capture before looking at its payload. At most 64 MIDI keys are allowed,
    // each a non-empty string of at most 1024 characters.
    const RefusalCase cases[] = {
        {State::none, "close", {{"now", true}}, "Unexpected close payload"},
        {State::none, "open", {{"category", "camera"}}, "Unsupported device setup category"},
        {State::none, "open", {{"category", "Keyboard"}}, "Unsupported device setup category"},
        {State::none, "open", {{"category", "keyboard"}, {"x", 1}}, "Invalid setup open"},
        {State::none, "open", {{"category", 1}}, "Invalid setup open"},
        {State::none, "open", {}, "Invalid setup open"},
        {State::none, "foo", {}, no_session},
        {State::none, "focus", {{"focused", true}}, no_session},
        {State::none, "catalog", {}, no_session},
        {State::none, "poll", {}, no_session},
        {State::unfocused, "open", {{"category", "midi"}}, "Invalid setup open"},
        {State::unfocused, "focus", {{"focused", 1}}, "Invalid setup focus"},
        {State::unfocused, "focus", {{"focused", true}, {"x", 1}}, "Invalid setup focus"},
        {State::unfocused, "catalog", {{"x", 1}}, "Unexpected catalog payload"},
        {State::unfocused, "foo", {}, no_focus},
        {State::unfocused, "inspect", {{"token", "1"}}, no_focus},
        {State::unfocused, "cancel", {}, no_focus},
        {State::unfocused, "midi", {{"keys", QJsonArray{}}}, no_focus},
        {State::focused, "foo", {}, bad_device},
        {State::focused, "foo", {{"token", "1"}}, "Unsupported input setup operation"},
        {State::focused, "device", {{"token", 3}}, bad_device},
        {State::focused, "device", {{"token", "0"}}, bad_device},
        {State::focused, "device", {{"token", "abc"}}, bad_device},
        {State::focused, "device", {{"token", "18446744073709551616"}}, bad_device},
        {State::focused, "device", {{"token", "5"}}, disconnected},
        {State::focused, "device", {{"token", "1"}, {"x", 1}}, "Unexpected device payload"},
        {State::focused, "inspect", {{"token", "1"}, {"x", 1}}, "Unexpected inspection payload"},
        {State::focused, "cancel", {{"x", 1}}, "Unexpected capture cancellation payload"},
        {State::focused, "poll", {}, "No capture in progress"},
        {State::focused, "poll", {{"x", 1}}, "No capture in progress"},
        {State::focused, "learn", {{"token", "3"}, {"target", 4}}, bad_target},
        {State::focused, "learn", {{"token", "3"}, {"target", -1}}, bad_target},
        {State::focused, "learn", {{"token", "3"}, {"target", 1.5}}, bad_target},
        {State::focused, "learn", {{"token", "3"}, {"target", "1"}}, bad_target},
        {State::focused, "learn", {{"token", "3"}, {"target", 1}, {"x", 1}}, bad_target},
        {State::focused, "learn", {{"token", "3"}}, bad_target},
        {State::focused,
         "learn",
         {{"token", "1"}, {"target", 0}},
         "Event learning supports MIDI, gamepad and joystick devices"},
        {State::focused, "midi", {{"keys", QJsonArray{"a"}}}, "Invalid MIDI selection"},
        {State::focused_midi, "midi", {{"keys", "a"}}, "Invalid MIDI selection"},
        {State::focused_midi, "midi", {{"keys", QJsonArray{}}, {"x", 1}}, "Invalid MIDI selection"},
        {State::focused_midi, "midi", {{"keys", strings(65, 1)}}, "Too many MIDI selections"},
        {State::focused_midi, "midi", {{"keys", QJsonArray{"a", ""}}}, bad_key},
        {State::focused_midi, "midi", {{"keys", strings(1, 1025)}}, bad_key},
        {State::focused_midi, "midi", {{"keys", QJsonArray{1}}}, bad_key},
        // Passed on to the provider, which checks for repeats and has ended.
        {State::focused_midi, "midi", {{"keys", strings(64, 1024)}}, "Invalid MIDI port selection"},
        {State::focused_midi, "midi", {{"keys", distinct_keys(64, 1024)}}, "MIDI provider stopped"},
        // A request meets its checks in one order, each before the operation's
        // own: a session, then focus, then the device its "token" names.
        {State::none, "Open", {{"category", "keyboard"}}, no_session},
        {State::none, "cancel", {{"x", 1}}, no_session},
        {State::none, "midi", {}, no_session},
        {State::none, "device", {{"token", "1"}}, no_session},
        {State::unfocused, "close", {{"x", 1}}, "Unexpected close payload"},
        {State::unfocused, "Focus", {{"focused", true}}, no_focus},
        {State::unfocused, "poll", {{"x", 1}}, no_focus},
        {State::unfocused, "device", {{"token", "5"}}, no_focus},
        {State::unfocused, "learn", {{"token", "abc"}, {"target", 9}}, no_focus},
        {State::focused, "focus", {{"token", "1"}}, "Invalid setup focus"},
        {State::focused, "Catalog", {}, bad_device},
        {State::focused, "learn", {{"token", "abc"}, {"target", 9}}, bad_device},
        {State::focused, "learn", {{"token", "5"}, {"target", 9}}, disconnected},
        {State::focused, "inspect", {{"token", "5"}, {"x", 1}}, disconnected},
        {State::focused, "device", {{"token", "0"}, {"x", 1}}, bad_device},
    };
    // Each case is checked in a service of its own.
    expect_refusals(cases);
}

TEST_F(Handler, CatalogListsDevicesAndTheCategorysProviders) {
    // The catalogue is built unfocused first, then checked again after focus.
    enter(State::unfocused);
    // The keyboard provider's first scan finds no X server.
    ASSERT_TRUE(
        test_support::wait_until([&] { return !service->runtime->provider_status().keyboard.message.empty(); }));
    // Devices are listed in token order with string tokens, and the removed token 5 is absent.
    // Only the keyboard provider appears for a keyboard setup, running though it reports that the
    // X11 connection is unavailable.
    const QJsonObject catalog = call("catalog");
    const QByteArray devices =
        R"([{"backend":"keyboard","forceFeedback":false,"key":"linux:0001:0002:k","kind":0,"name":"Keys",)"
        R"("pointerDomain":0,"product":0,"reportedType":"","rumble":false,"token":"1","vendor":0},)"
        R"({"backend":"pointer","forceFeedback":false,"key":"linux:0003:0004:p","kind":1,"name":"Mouse",)"
        R"("pointerDomain":0,"product":0,"reportedType":"","rumble":false,"token":"2","vendor":0},)"
        R"({"backend":"sdl3","forceFeedback":false,"key":"guid:03000000","kind":2,"name":"Pad",)"
        R"("pointerDomain":0,"product":654,"reportedType":"xbox360","rumble":true,"token":"3","vendor":1118},)"
        R"({"backend":"midi1","forceFeedback":false,"key":"midi1:3:abc","kind":5,"name":"Keys 25",)"
        R"("pointerDomain":0,"product":0,"reportedType":"","rumble":false,"token":"4","vendor":0}])";
    EXPECT_EQ(compact(catalog), R"({"devices":)" + devices +
                                    R"(,"displays":[],"focused":false,"midi":[],)"
                                    R"("providers":[{"error":"X11 keyboard connection unavailable","id":"keyboard",)"
                                    R"("running":true}]})");

    // Only focus changes between the two catalogues.
    call("focus", {{"focused", true}});
    EXPECT_TRUE(call("catalog").value("focused").toBool());
}

// An unchanged catalogue is answered with the text built for it before, so
// every change it shows must lead to a new one.
TEST_F(Handler, CatalogTextFollowsEveryChangeOfWhatItShows) {
    enter(State::focused);
    // The keyboard provider's first scan changes its status; the catalogue
    // must be still while it is compared with itself.
    ASSERT_TRUE(
        test_support::wait_until([&] { return !service->runtime->provider_status().keyboard.message.empty(); }));
    // The text the service keeps for the result must be the compact form of what call returned,
    // and that kept text is what is compared between catalogues.
    auto catalog_text = [&] {
        const QJsonObject result = call("catalog");
        EXPECT_EQ(service->result_text, compact(result));
        return service->result_text;
    };
    const QByteArray first = catalog_text();
    // Nothing changed, so the text must be the same.
    EXPECT_EQ(catalog_text(), first);

    // Removing a device must yield a new text without it, while the other devices stay listed.
    router().remove_device(pointer, hi::monotonic_now_ns());
    const QByteArray without_mouse = catalog_text();
    EXPECT_FALSE(without_mouse.contains(R"("name":"Mouse")"));
    EXPECT_TRUE(without_mouse.contains(R"("name":"Pad")"));

    // A change of focus alone must also yield a new text.
    call("focus", {{"focused", false}});
    EXPECT_TRUE(catalog_text().contains(R"("focused":false)"));

    // Setting displays directly on the service must likewise reach the next catalogue text.
    service->displays = QJsonArray{QJsonObject{{"name", "Screen"}}};
    EXPECT_TRUE(catalog_text().contains(R"("displays":[{"name":"Screen"}])"));
}

TEST_F(Handler, MidiCatalogHasTheMidiProviderOnly) {
    enter(State::focused_midi);
    // A MIDI setup lists only the MIDI provider, stopped with the error it ended on, and no ports.
    const QJsonObject catalog = call("catalog");
    EXPECT_EQ(QJsonDocument(catalog.value("providers").toArray()).toJson(QJsonDocument::Compact),
              R"([{"error":"Cannot create MIDI topology observer","id":"midi","running":false}])");
    EXPECT_EQ(catalog.value("midi").toArray(), QJsonArray{});
    EXPECT_TRUE(catalog.value("focused").toBool());
}

TEST_F(Handler, DeviceListsElementsInDescriptorOrder) {
    enter(State::focused);
    // Elements come in the order make_device was given them (button 1, axis 0, button 0) and are
    // not sorted; in the JSON, kind 1 is a button and kind 2 an axis.
    EXPECT_EQ(compact(call("device", {{"token", "3"}})),
              R"({"elements":[{"channel":0,"index":1,"kind":1},{"channel":0,"index":0,"kind":2},)"
              R"({"channel":0,"index":0,"kind":1}]})");
}

TEST_F(Handler, InspectReportsValuesAndCoordinates) {
    enter(State::focused);
    const std::uint64_t now = hi::monotonic_now_ns();
    // Both samples carry the same timestamp.
    ASSERT_TRUE(router().submit({gamepad, el(hi::ElementKind::axis, 0), -0.5f, now}));
    ASSERT_TRUE(router().submit({gamepad, el(hi::ElementKind::button, 1), 1.0f, now}));
    // Values list the non-zero elements in descriptor order, button 1 before axis 0, with total 2;
    // the axis alone has a coordinate entry.
    EXPECT_EQ(compact(call("inspect", {{"token", "3"}})),
              R"({"coordinates":[{"element":{"channel":0,"index":0,"kind":2},"total":0,"valid":true,"value":-0.5}],)"
              R"("total":2,"values":[{"element":{"channel":0,"index":1,"kind":1},"value":1},)"
              R"({"element":{"channel":0,"index":0,"kind":2},"value":-0.5}]})");

    // Two wheel deltas on relative 2 add up in the coordinate at position 1: 2.0 + (-0.5) = 1.5.
    // The values array holds just one entry.
    ASSERT_TRUE(router().submit({pointer, el(hi::ElementKind::relative, 2), 2.0f, now}));
    ASSERT_TRUE(router().submit({pointer, el(hi::ElementKind::relative, 2), -0.5f, now}));
    const QJsonObject wheel = call("inspect", {{"token", "2"}});
    EXPECT_EQ(wheel.value("coordinates").toArray().at(1).toObject().value("total").toDouble(), 1.5);
    EXPECT_EQ(wheel.value("values").toArray().size(), 1);
}

TEST_F(Handler, InspectReturnsAtMost1024ValuesButCountsThemAll) {
    enter(State::focused);
    std::vector<hi::Element> buttons;
    std::vector<hi::ElementSample> pressed;
    // 1500 buttons, all pressed through the initial samples given to add_device.
    for (int index = 0; index < 1500; ++index) {
        buttons.push_back(el(hi::ElementKind::button, index));
        pressed.push_back({buttons.back(), 1.0f});
    }
    const hi::DeviceToken big = router().add_device(
        make_device(hi::DeviceKind::joystick, buttons, "guid:big", "sdl3", "Big"), pressed.data(), pressed.size());

    // Values stop at the first 1024 in descriptor order, so the last index is 1023, while total
    // still counts all 1500.
    const QJsonObject result = call("inspect", {{"token", QString::number(big)}});
    const QJsonArray values = result.value("values").toArray();
    ASSERT_EQ(values.size(), 1024);
    EXPECT_EQ(values.last().toObject().value("element").toObject().value("index").toInt(), 1023);
    EXPECT_EQ(result.value("total").toInteger(), 1500);
}

TEST_F(Handler, FocusDrivesTheSessionDelivery) {
    enter(State::unfocused);
    // An unfocused open still leaves the session in the menu.
    hi::SessionSnapshot snapshot = service->session->snapshot();
    EXPECT_FALSE(snapshot.focused);
    EXPECT_TRUE(snapshot.menu);

    // A focus request answers with an empty object and sets focus both in the session and on the
    // service.
    EXPECT_EQ(call("focus", {{"focused", true}}), QJsonObject{});
    snapshot = service->session->snapshot();
    EXPECT_TRUE(snapshot.focused && snapshot.menu);
    EXPECT_TRUE(service->focused);
}

TEST_F(Handler, OpenStoresTheSessionOfTheCategory) {
    // Opening creates the runtime and session and stores the category; the session starts active
    // at revision 1 with the category's shared profile and actions, and unfocused.
    EXPECT_EQ(call("open", {{"category", "midi"}}), QJsonObject{});
    ASSERT_TRUE(service->runtime && service->session);
    EXPECT_EQ(service->category, "midi");
    const hi::SessionSnapshot snapshot = service->session->snapshot();
    EXPECT_TRUE(snapshot.active);
    EXPECT_EQ(snapshot.revision, 1u);
    EXPECT_EQ(snapshot.profile.version, 5u);
    EXPECT_EQ(snapshot.profile.id, "shared_midi");
    EXPECT_EQ(snapshot.actions, actions_for_category("midi"));
    EXPECT_FALSE(service->focused);
}

TEST_F(Handler, CaptureIsLearnedPolledAndCancelled) {
    enter(State::focused);
    // A target given as 2.0 is accepted, and a capture ticket other than 0 is issued.
    EXPECT_EQ(call("learn", {{"token", "3"}, {"target", 2.0}}), QJsonObject{});
    const quint64 relative_only = service->capture_id;
    EXPECT_NE(relative_only, 0u);

    // A second learn replaces the ticket with a new one.
    EXPECT_EQ(call("learn", {{"token", "3"}, {"target", 0}}), QJsonObject{});
    EXPECT_NE(service->capture_id, relative_only);
    // While waiting, poll reports status 1 with token "0" and a zeroed element and value.
    EXPECT_EQ(compact(call("poll")),
              R"({"element":{"channel":0,"index":0,"kind":0},"status":1,"token":"0","value":0})");

    // The button press completes the capture with status 2, naming the pad, the element and its
    // value.
    ASSERT_TRUE(router().submit({gamepad, el(hi::ElementKind::button, 1), 1.0f, hi::monotonic_now_ns()}));
    EXPECT_EQ(compact(call("poll")),
              R"({"element":{"channel":0,"index":1,"kind":1},"status":2,"token":"3","value":1})");
    // A finished capture is reported the same way again on the next poll.
    EXPECT_EQ(compact(call("poll")),
              R"({"element":{"channel":0,"index":1,"kind":1},"status":2,"token":"3","value":1})");

    // Cancel clears the ticket, after which poll is refused; a second cancel with no capture is
    // still accepted.
    EXPECT_EQ(call("cancel"), QJsonObject{});
    EXPECT_EQ(service->capture_id, 0u);
    EXPECT_EQ(error_of("poll"), "No capture in progress");
    EXPECT_EQ(call("cancel"), QJsonObject{});
}

TEST_F(Handler, FailedLearnKeepsTheTicketItCancelled) {
    enter(State::focused);
    // Learning on the MIDI device (token 4) issues the ticket.
    call("learn", {{"token", "4"}, {"target", 0}});
    const quint64 ticket = service->capture_id;
    // The keyboard cannot be learned from, yet the earlier ticket stays, and poll then reports
    // status 3 rather than 1.
    EXPECT_EQ(error_of("learn", {{"token", "1"}, {"target", 0}}),
              "Event learning supports MIDI, gamepad and joystick devices");
    EXPECT_EQ(service->capture_id, ticket);
    EXPECT_EQ(call("poll").value("status").toInt(), 3);
}

TEST_F(Handler, FocusLossLosesTheCaptureButKeepsItsTicket) {
    enter(State::focused);
    // The pointer press arrives during a capture that focus loss then ends.
    call("learn", {{"token", "2"}, {"target", 1}});
    ASSERT_TRUE(router().submit({pointer, el(hi::ElementKind::button, 0), 1.0f, hi::monotonic_now_ns()}));
    call("focus", {{"focused", false}});
    // While unfocused, poll is refused by the focus check.
    EXPECT_EQ(error_of("poll"), no_focus);
    call("focus", {{"focused", true}});
    // After focus returns, poll reports status 3 with a zeroed element; the press made before
    // focus was lost is not reported.
    EXPECT_EQ(compact(call("poll")),
              R"({"element":{"channel":0,"index":0,"kind":0},"status":3,"token":"0","value":0})");
}

TEST_F(Handler, ReopenedSetupCanCaptureAgain) {
    enter(State::focused);
    call("learn", {{"token", "3"}, {"target", 0}});
    // Close leaves the ticket in place; only the next open resets it to 0.
    call("close");
    EXPECT_NE(service->capture_id, 0u);

    call("open", {{"category", "controller"}});
    EXPECT_EQ(service->capture_id, 0u);
    // The device is registered with the new runtime's router after the reopen.
    const hi::DeviceToken pad = router().add_device(
        make_device(hi::DeviceKind::gamepad, {el(hi::ElementKind::button, 0)}, "guid:again", "sdl3", "Pad"), nullptr,
        0);
    call("focus", {{"focused", true}});
    EXPECT_EQ(call("learn", {{"token", QString::number(pad)}, {"target", 0}}), QJsonObject{});
    // The new capture is waiting, with status 1.
    EXPECT_EQ(call("poll").value("status").toInt(), 1);
    EXPECT_EQ(call("cancel"), QJsonObject{});
}

TEST_F(Handler, FailedOpenLeavesTheServiceAsItWas) {
    // Only one runtime in the process can own SDL input.
    call("open", {{"category", "controller"}});
    Service second;
    try {
        // A wheel setup also needs SDL input, so opening it in a second service throws with that
        // message.
        handle_request(second, "open", {{"category", "wheel"}});
        ADD_FAILURE() << "a second SDL provider started";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SDL input already has an owner");
    }
    // A failed open leaves the second service with no runtime, no session and no category, and the
    // first service's session unchanged.
    EXPECT_FALSE(second.runtime);
    EXPECT_FALSE(second.session);
    EXPECT_TRUE(second.category.isEmpty());
    EXPECT_EQ(service->session->snapshot().profile.id, "shared_controller");
}

TEST_F(Handler, CloseEndsTheSetupAndQuitsSoonAfter) {
    // Captures the delivery trace lines written during the test.
    const DeliveryTraceCapture trace;
    enter(State::focused);
    // An arbitrary ticket, checked below to survive the close.
    service->capture_id = 7;
    // A copy of the session, because close resets service->session, and the test must still ask
    // whether the session is active.
    const std::shared_ptr<hi::InputSession> session = service->session;

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(call("close"), QJsonObject{});
    // Close first delivers with focus and then without it, both still in the menu.
    EXPECT_TRUE(
        trace.lines().ends_with("input-delivery session=1 focused=1 menu=1\n"
                                "input-delivery session=1 focused=0 menu=1\n"))
        << trace.lines();
    // Close drops the runtime and session and deactivates the session, but keeps the category,
    // focus flag and ticket; with no session, a catalogue is then refused.
    EXPECT_FALSE(service->runtime);
    EXPECT_FALSE(service->session);
    EXPECT_FALSE(session->is_active());
    EXPECT_EQ(service->category, "keyboard");
    EXPECT_TRUE(service->focused);
    EXPECT_EQ(service->capture_id, 7u);
    EXPECT_EQ(error_of("catalog"), no_session);

    // Should the quit never come, the loop ends with a code of its own.
    QTimer no_quit;
    // The timer is a fallback so that exec cannot hang: it exits with -1 after 10 s.
    no_quit.setSingleShot(true);
    QObject::connect(&no_quit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    no_quit.start(10000);
    // The quit scheduled by the close ends exec with 0.
    EXPECT_EQ(QCoreApplication::exec(), 0) << "no quit within 10 s of the close";
    no_quit.stop();
    // At least 19 ms must pass, allowing for timer rounding of the 20 ms delay.
    EXPECT_GE(elapsed.elapsed(), 19);

    // The service can be opened again after a close.
    EXPECT_EQ(call("open", {{"category", "midi"}}), QJsonObject{});
}

}  // namespace
}  // namespace tessera::setup
