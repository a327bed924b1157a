// The real program in a "controller" setup while emulated pads are plugged in
// and pulled out, on each way SDL learns of it: udev events, as on a desktop,
// and watching /dev/input, as in a container without udev.

#include "tools/stand_in_frontend.hpp"

#include "tests/fixtures/force_feedback_devices.hpp"
#include "tests/support/display_servers.hpp"
#include "tests/support/emulated_evdev.hpp"
#include "tests/support/frontend_requests.hpp"
#include "tests/support/named_cases.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <string>

namespace tessera::setup {
namespace {

using test_support::CaseName;
using test_support::EmulatedEvdev;
using test_support::EmulatedInput;
using test_support::make_event;
using test_support::PrintTo;
using test_support::rumble_pad;
using test_support::ScopedVariable;
using tools::StandInFrontend;

constexpr int wait_ms = 5000;
constexpr std::chrono::milliseconds between_requests{20};

struct BackendCase {
    const char* name;
    const char* disable_udev;  // SDL_JOYSTICK_DISABLE_UDEV, for the service and the testbed alike
    bool announced;            // unplugs reach udev monitors
};

std::string compact(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

class ControllerHotplug : public testing::TestWithParam<BackendCase> {
protected:
    void SetUp() override { ASSERT_TRUE(input.active()) << "run under umockdev's preload"; }

    QJsonObject request(const QString& operation, const QJsonObject& payload = {}) {
        return test_support::result_of(frontend, ++sequence, operation, payload, wait_ms);
    }

    // The catalogue's devices once `done` holds for them, asked again until
    // then or until the wait runs out, which fails the test.
    template <typename Done>
    QJsonArray devices_when(Done done, const std::string& awaited) {
        const QJsonObject catalog = test_support::asked_until(
            frontend, [&] { return request("catalog"); },
            [&](const QJsonObject& answer) { return done(answer.value("devices").toArray()); }, awaited,
            std::chrono::milliseconds(wait_ms), between_requests);
        return catalog.value("devices").toArray();
    }

    // The one device listed, once it is the only one and its key is not
    // `gone`'s: pads of different names differ in SDL's GUID.
    QJsonObject listed_alone(const QString& gone = {}) {
        const QJsonArray devices = devices_when(
            [&](const QJsonArray& listed) {
                return listed.size() == 1 && listed.at(0).toObject().value("key").toString() != gone;
            },
            gone.isEmpty() ? "a pad to be listed" : "a pad other than " + gone.toStdString() + " to be listed");
        return devices.size() == 1 ? devices.at(0).toObject() : QJsonObject{};
    }

    // Whether an inspection shows the button at `value` before the wait runs out.
    bool button_reads(const QString& token, int index, double value) {
        const QJsonObject element{{"channel", 0}, {"index", index}, {"kind", 1}};  // a button
        const auto reads = [&](const QJsonObject& inspection) {
            for (const QJsonValue& entry : inspection.value("values").toArray()) {
                if (entry.toObject().value("element").toObject() == element &&
                    entry.toObject().value("value").toDouble() == value) {
                    return true;
                }
            }
            return false;
        };
        const auto inspect = [&] { return request("inspect", {{"token", token}}); };
        return reads(test_support::asked_until(
            frontend, inspect, reads,
            "button " + std::to_string(index) + " to read " + QString::number(value).toStdString(),
            std::chrono::milliseconds(wait_ms), between_requests));
    }

    // Set before the testbed reads it and the service inherits it.
    ScopedVariable backend{"SDL_JOYSTICK_DISABLE_UDEV", QByteArray(GetParam().disable_udev)};
    EmulatedInput input;
    StandInFrontend frontend{QStringLiteral(TESSERA_SETUP_PROGRAM)};
    qint64 sequence = 0;
};

// A pad plugged in after the start is listed and read; pulled out, it leaves
// the catalogue; the next pad plugged in is listed under a token of its own.
TEST_P(ControllerHotplug, PadsPluggedInAreListedAndReadAndLeaveWhenPulledOut) {
    if (GetParam().announced && test_support::sdl_sandboxed()) {
        GTEST_SKIP() << "SDL leaves udev alone in a sandbox";
    }
    ASSERT_EQ(input.announces(), GetParam().announced);
    ASSERT_TRUE(frontend.start_connected(wait_ms));
    ASSERT_EQ(request("open", {{"category", "controller"}}), QJsonObject{});
    ASSERT_EQ(request("focus", {{"focused", true}}), QJsonObject{});
    EXPECT_EQ(compact(request("catalog").value("devices").toArray()), "[]");

    EmulatedEvdev& first = input.add(rumble_pad(1));
    const QJsonObject pad = listed_alone();
    EXPECT_EQ(pad.value("backend").toString(), "sdl3");
    EXPECT_EQ(pad.value("vendor").toInt(), 0x045e);
    EXPECT_EQ(pad.value("product").toInt(), 0x028e);
    EXPECT_TRUE(pad.value("rumble").toBool());
    const QString token = pad.value("token").toString();
    ASSERT_FALSE(token.isEmpty());
    ASSERT_TRUE(input.send(first, {make_event(EV_KEY, BTN_SOUTH, 1), make_event(EV_SYN, SYN_REPORT, 0)}));
    EXPECT_TRUE(button_reads(token, 0, 1.0))
        << "waited " << wait_ms << " ms for the pad's first button to read pressed";

    input.unplug(first);
    devices_when([](const QJsonArray& listed) { return listed.isEmpty(); }, "the pulled-out pad to leave");

    input.add(rumble_pad(2));
    const QJsonObject next = listed_alone(pad.value("key").toString());
    EXPECT_NE(next.value("token").toString(), token);

    EXPECT_EQ(request("close"), QJsonObject{});
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ControllerHotplug,
                         testing::Values(BackendCase{"Udev", "0", true}, BackendCase{"DevInputWatch", "1", false}),
                         CaseName());

}  // namespace
}  // namespace tessera::setup
