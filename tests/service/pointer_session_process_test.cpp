// The real program in the "lightgun" category through the stand-in frontend,
// with fake evdev pointers (umockdev, whose preload the program inherits) and
// a private Xvfb: listed, inspected and captured as the frontend sees them.

#include "tools/stand_in_frontend.hpp"

#include "tests/fixtures/evdev_devices.hpp"
#include "tests/support/display_servers.hpp"
#include "tests/support/emulated_evdev.hpp"
#include "tests/support/frontend_requests.hpp"
#include "tests/support/pump_until.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <optional>
#include <string>

namespace tessera::setup {
namespace {

using tessera::test_support::EmulatedEvdev;
using tessera::test_support::EmulatedInput;
using tessera::test_support::make_event;
using tessera::test_support::mock_light_gun;
using tessera::test_support::mock_usb_optical_mouse;
using tessera::test_support::ScopedVariable;
using tessera::test_support::wait_until;
using tessera::test_support::XServer;
using tools::StandInFrontend;

constexpr int wait_ms = 5000;
// For the service to show what a device did, asked again until then.
constexpr std::chrono::seconds answer_limit{10};
const std::string fixtures = TESSERA_FIXTURES_DIR "/evdev/";
const QString mouse_key = "linux:046d:c077||usb-0000:00:14.0-2/input0";
const QString gun_key = "linux:1209:4001|LG-0001|usb-0000:00:14.0-3/input0";

QJsonObject element(int kind, int index) { return {{"channel", 0}, {"index", index}, {"kind", kind}}; }

class PointerSession : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(input.active()) << "run under umockdev's preload"; }

    QJsonObject request(const QString& operation, const QJsonObject& payload = {}) {
        return test_support::result_of(frontend, ++sequence, operation, payload, wait_ms);
    }

    // The catalog once it lists `count` devices, asked again until then.
    QJsonObject catalog_of(qsizetype count) {
        return test_support::asked_until(
            frontend, [&] { return request("catalog"); },
            [&](const QJsonObject& catalog) { return catalog.value("devices").toArray().size() >= count; },
            "the catalog to list " + std::to_string(count) + " devices", std::chrono::milliseconds(wait_ms),
            std::chrono::milliseconds(50));
    }

    // The value of one element in an inspection, or nothing when it is 0.
    std::optional<double> inspected(const QString& token, const QJsonObject& wanted) {
        for (const QJsonValue& value : request("inspect", {{"token", token}}).value("values").toArray()) {
            if (value.toObject().value("element").toObject() == wanted) {
                return value.toObject().value("value").toDouble();
            }
        }
        return std::nullopt;
    }

    // The program finds the nodes through what it inherits, the preload and
    // the testbed's directory, and reads this server.
    EmulatedInput input;
    EmulatedEvdev& mouse = input.add(mock_usb_optical_mouse(), fixtures + "mouse.umockdev");
    EmulatedEvdev& gun = input.add(mock_light_gun(), fixtures + "lightgun.umockdev");
    XServer server{XServer::Kind::xvfb};
    ScopedVariable display{"DISPLAY", server.display().toLatin1()};
    StandInFrontend frontend{QStringLiteral(TESSERA_SETUP_PROGRAM)};
    qint64 sequence = 0;
};

TEST_F(PointerSession, ListsInspectsAndCapturesEvdevAndX11Pointers) {
    ASSERT_TRUE(frontend.start_connected(wait_ms));
    request("open", {{"category", "lightgun"}});
    request("focus", {{"focused", true}});

    // With evdev pointers open, X11 adds only what evdev does not read: of
    // Xvfb's two slave pointers, "Xvfb mouse".
    const QJsonObject catalog = catalog_of(3);
    QString mouse_token;
    QString gun_token;
    QStringList keys;
    for (const QJsonValue& value : catalog.value("devices").toArray()) {
        const QJsonObject device = value.toObject();
        keys.append(device.value("key").toString());
        EXPECT_EQ(device.value("backend").toString(), "pointer");
        EXPECT_EQ(device.value("kind").toInt(), 1);
        EXPECT_EQ(device.value("pointerDomain").toInt(), 2);
        if (device.value("key").toString() == mouse_key) {
            mouse_token = device.value("token").toString();
        } else if (device.value("key").toString() == gun_key) {
            gun_token = device.value("token").toString();
            EXPECT_EQ(device.value("name").toString(), "Mock Light Gun");
        }
    }
    keys.sort();
    EXPECT_EQ(keys, (QStringList{mouse_key, gun_key, "x11:Xvfb mouse"}));
    // Controllers first, then pointers, each running without an error.
    EXPECT_EQ(QJsonDocument(catalog.value("providers").toArray()).toJson(QJsonDocument::Compact).toStdString(),
              R"([{"error":"","id":"controller","running":true},)"
              R"({"error":"","id":"pointer","running":true}])");
    ASSERT_FALSE(mouse_token.isEmpty());
    ASSERT_FALSE(gun_token.isEmpty());

    input.send(mouse, {make_event(EV_KEY, BTN_LEFT, 1), make_event(EV_SYN, SYN_REPORT, 0)});
    std::optional<double> pressed;
    wait_until(
        [&] {
            pressed = inspected(mouse_token, element(1, 0));
            return pressed || !frontend.is_connected();
        },
        answer_limit);
    EXPECT_EQ(pressed, 1.0) << "the mouse's press, looked for in inspections for up to " << answer_limit.count()
                            << " s";
    EXPECT_EQ(inspected(gun_token, element(4, 0)), static_cast<double>(8192.0f / 32767.0f));

    request("learn", {{"token", gun_token}, {"target", 0}});
    input.send(gun, {make_event(EV_KEY, BTN_LEFT, 1), make_event(EV_SYN, SYN_REPORT, 0)});
    QJsonObject capture;
    wait_until(
        [&] {
            capture = request("poll");
            return capture.value("status").toInt() != 1 || !frontend.is_connected();
        },
        answer_limit);
    EXPECT_EQ(capture, (QJsonObject{{"element", element(1, 0)}, {"status", 2}, {"token", gun_token}, {"value", 1.0}}))
        << "the gun's press, polled for up to " << answer_limit.count() << " s";

    request("close");
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
}

}  // namespace
}  // namespace tessera::setup
