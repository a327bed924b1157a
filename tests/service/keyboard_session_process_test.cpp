// The real program in a "keyboard" setup, on fake evdev nodes and an X server
// of the test's own, driven by the stand-in frontend.

#include "tools/stand_in_frontend.hpp"

#include "tests/fixtures/evdev_devices.hpp"
#include "tests/support/display_servers.hpp"
#include "tests/support/emulated_evdev.hpp"
#include "tests/support/frontend_requests.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <optional>

namespace tessera::setup {
namespace {

using tessera::test_support::EmulatedInput;
using tessera::test_support::EvdevCapabilities;
using tessera::test_support::keys_device;
using tessera::test_support::ScopedVariable;
using tessera::test_support::XServer;
using tools::StandInFrontend;

// Upper bound, in milliseconds, for connecting, for each reply, for the catalogue poll and for the
// service's exit.
constexpr int wait_ms = 5000;
// The key the service gives the fake keyboard: vendor 1234 and product abcd from its id, an empty
// unique field, and its phys string.
const QString evdev_keyboard = "linux:1234:abcd|unique:|physical:usb-3/input0";
// The key of the XTEST keyboard that the test's own X server lists.
const QString xtest_keyboard = "x11:Virtual core XTEST keyboard";

class KeyboardSession : public testing::Test {
protected:
    void SetUp() override {
        // The fake evdev nodes exist only under umockdev's preload, so without it the test stops
        // here.
        ASSERT_TRUE(input.active()) << "run under umockdev's preload";
        EvdevCapabilities keyboard = keys_device({KEY_A, KEY_ENTER});
        // B is held down when the device is added, so inspect has a pressed key to report.
        keyboard.held(KEY_B);
        keyboard.name = "Desk keyboard";
        keyboard.phys = "usb-3/input0";
        keyboard.id = {BUS_USB, 0x1234, 0xabcd, 0x0100};
        input.add(keyboard);
    }

    // The reply line's members.
    QJsonObject send(const QString& operation, const QJsonObject& payload = {}) {
        // Returns the whole reply, with its ok, error and result members, not only its result.
        return test_support::reply_to(frontend, ++sequence, operation, payload, wait_ms);
    }

    // The catalogue's tokens by identity, once both keyboards are listed.
    std::optional<QJsonObject> catalog_with_both_keyboards() {
        // Maps each listed device's key to its token.
        const auto tokens_of = [](const QJsonObject& catalog) {
            QJsonObject tokens;
            for (const QJsonValue& device : catalog.value("devices").toArray()) {
                tokens.insert(device.toObject().value("key").toString(), device.toObject().value("token"));
            }
            return tokens;
        };
        const auto lists_both = [&](const QJsonObject& catalog) {
            const QJsonObject tokens = tokens_of(catalog);
            return tokens.contains(evdev_keyboard) && tokens.contains(xtest_keyboard);
        };
        // Asks for the catalogue repeatedly until both keyboards appear or the wait ends, then
        // yields the last catalogue, which the check below looks at again.
        QJsonObject catalog = test_support::asked_until(
            frontend, [&] { return send("catalog").value("result").toObject(); }, lists_both,
            "both keyboards to be listed", std::chrono::milliseconds(wait_ms));
        if (!lists_both(catalog)) {
            return std::nullopt;
        }
        // The token map rides inside the returned catalogue, so callers get the providers and the
        // tokens from one object.
        catalog.insert("tokens", tokens_of(catalog));
        return catalog;
    }

    // The service inherits the testbed, and reads this server.
    EmulatedInput input;
    // Members are built in order: the server exists before DISPLAY names it, and both are set
    // before the frontend starts the service, which inherits the variable.
    XServer server{XServer::Kind::xvfb};
    ScopedVariable display{"DISPLAY", server.display().toLatin1()};
    StandInFrontend frontend{QStringLiteral(TESSERA_SETUP_PROGRAM)};
    qint64 sequence = 0;
};

TEST_F(KeyboardSession, ListsEvdevAndX11KeyboardsShowsAHeldKeyAndRefusesLearning) {
    ASSERT_TRUE(frontend.start_connected(wait_ms));
    // Open and focus must both succeed before a catalogue is requested.
    ASSERT_EQ(send("open", {{"category", "keyboard"}}).value("ok"), true);
    ASSERT_EQ(send("focus", {{"focused", true}}).value("ok"), true);

    const std::optional<QJsonObject> catalog = catalog_with_both_keyboards();
    ASSERT_TRUE(catalog.has_value()) << "no catalogue listed both keyboards within " << wait_ms << " ms";
    EXPECT_EQ(catalog->value("providers").toArray(),
              (QJsonArray{QJsonObject{{"error", ""}, {"id", "keyboard"}, {"running", true}}}));
    const QString token = catalog->value("tokens").toObject().value(evdev_keyboard).toString();

    // The held key is the only element reported, at value 1.0.
    const QJsonObject inspect = send("inspect", {{"token", token}});
    EXPECT_EQ(
        inspect.value("result").toObject().value("values").toArray(),
        (QJsonArray{QJsonObject{{"element", QJsonObject{{"channel", 0}, {"index", 5}, {"kind", 0}}}, {"value", 1.0}}}));

    // Learning is refused for keyboards, with the reply's error naming the device kinds it does
    // support.
    const QJsonObject learn = send("learn", {{"token", token}, {"target", 0}});
    EXPECT_EQ(learn.value("ok"), false);
    EXPECT_EQ(learn.value("error"), "Event learning supports MIDI, gamepad and joystick devices");

    // After close the service is expected to exit by itself with status 0 within the wait.
    EXPECT_EQ(send("close").value("ok"), true);
    EXPECT_EQ(frontend.wait_for_exit(wait_ms), 0);
}

}  // namespace
}  // namespace tessera::setup
