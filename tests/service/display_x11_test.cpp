// RandR outputs read from real X servers: Xvfb's single output with and
// without an EDID, and Xorg's dummy driver with several outputs.

#include "service/display_enumeration.hpp"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>

#include <optional>
#include <vector>

#include "tests/support/display_servers.hpp"
#include "tests/support/named_cases.hpp"

namespace tessera::setup {
namespace {

using test_support::CaseName;
using test_support::PrintTo;
using test_support::ScopedVariable;
using test_support::XServer;

QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An EDID-like block: the fixed header, then bytes that depend on the seed.
QByteArray edid(int size, char seed = 1) {
    QByteArray bytes(size, '\0');
    const char header[] = {0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0};
    for (int i = 0; i < size; ++i) {
        bytes[i] = i < 8 ? header[i] : static_cast<char>(seed * 31 + i * 7);
    }
    return bytes;
}

class XServerTest : public ::testing::Test {
protected:
    test_support::DisplayEnvironment environment;
};

TEST_F(XServerTest, XvfbListsItsOneScreenWithItsGeometry) {
    ASSERT_NE(environment.start(XServer::Kind::xvfb), nullptr);
    const OutputRecord screen{"x11:screen", "screen", 0, 0, 1280, 1024};
    EXPECT_EQ(enumerate_x11_outputs(), std::vector<OutputRecord>{screen});
    EXPECT_EQ(collect_displays(DisplayBackend::x11), (std::vector<ListedDisplay>{{screen, true, true}}));
}

TEST(X11Outputs, WithoutAServerNothingIsListed) {
    const test_support::DisplayEnvironment environment;
    const std::optional<QByteArray> unset;
    // Unset, or naming a display number no test server takes.
    for (const std::optional<QByteArray>& value : {unset, std::optional<QByteArray>(":65000")}) {
        SCOPED_TRACE(value.value_or("unset").toStdString());
        const ScopedVariable display("DISPLAY", value);
        EXPECT_EQ(enumerate_x11_outputs(), std::vector<OutputRecord>{});
        EXPECT_EQ(displays_json(), QJsonArray{});
    }
}

struct EdidCase {
    const char* name;
    QByteArray property;
    int format;
    // The bytes whose hash ends the id; empty for an id without a hash.
    QByteArray hashed;
};

const EdidCase edid_cases[] = {
    {"block_of_128", edid(128), 8, edid(128)},
    {"two_blocks", edid(256), 8, edid(256)},
    {"longer_than_the_read_hashes_its_first_1024_bytes", edid(1500), 8, edid(1024)},
    {"empty_property", QByteArray(), 8, QByteArray()},
    {"32_bit_items", edid(128), 32, QByteArray()},
};

class XvfbEdid : public XServerTest, public ::testing::WithParamInterface<EdidCase> {};

TEST_P(XvfbEdid, HashOfTheEdidFollowsTheOutputName) {
    XServer* server = environment.start(XServer::Kind::xvfb);
    ASSERT_NE(server, nullptr);
    const EdidCase& c = GetParam();
    server->set_edid("screen", c.property, c.format);
    const QString id = c.hashed.isEmpty() ? QString("x11:screen") : "x11:screen:" + sha256_hex(c.hashed);
    EXPECT_EQ(enumerate_x11_outputs(), (std::vector<OutputRecord>{{id, "screen", 0, 0, 1280, 1024}}));
}

INSTANTIATE_TEST_SUITE_P(Properties, XvfbEdid, ::testing::ValuesIn(edid_cases), CaseName());

// Xorg's dummy outputs: DUMMY0 at 0, 0 in 1024x768, the others dark.
class DummyOutputs : public XServerTest {
protected:
    void SetUp() override {
        server = environment.start(XServer::Kind::xorg_dummy);
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(server->xrandr({"--output", "DUMMY0", "--mode", "1024x768", "--pos", "0x0"}));
    }

    // Gives the output an 800x600 mode and a CRTC, right of DUMMY0.
    bool light(const QString& output) {
        return server->xrandr({"--addmode", output, "800x600"}) &&
               server->xrandr({"--output", output, "--mode", "800x600", "--right-of", "DUMMY0"});
    }

    XServer* server = nullptr;
};

TEST_F(DummyOutputs, OnlyConnectedOutputsWithACrtcAreListed) {
    // A dummy output turns connected once it has shown a mode, and stays so
    // when it gives its CRTC back: DUMMY2 ends connected without a CRTC.
    ASSERT_TRUE(light("DUMMY2"));
    ASSERT_TRUE(server->xrandr({"--output", "DUMMY2", "--off"}));
    // Lit last, DUMMY1 has a CRTC but no probe has seen it connected since:
    // the current resources still report it disconnected.
    ASSERT_TRUE(light("DUMMY1"));
    // DUMMY3 to DUMMY15 stay disconnected without a CRTC.
    EXPECT_EQ(enumerate_x11_outputs(), (std::vector<OutputRecord>{{"x11:DUMMY0", "DUMMY0", 0, 0, 1024, 768}}));
}

TEST_F(DummyOutputs, TwoOutputsWithOneEdidKeepDistinctIds) {
    ASSERT_TRUE(light("DUMMY1"));
    const QByteArray monitor = edid(128, 9);
    server->set_edid("DUMMY0", monitor);
    server->set_edid("DUMMY1", monitor);

    const QString hash = sha256_hex(monitor);
    const OutputRecord first{"x11:DUMMY0:" + hash, "DUMMY0", 0, 0, 1024, 768};
    const OutputRecord second{"x11:DUMMY1:" + hash, "DUMMY1", 1024, 0, 800, 600};
    EXPECT_EQ(collect_displays(DisplayBackend::x11),
              (std::vector<ListedDisplay>{{first, true, true}, {second, false, true}}));
}

}  // namespace
}  // namespace tessera::setup
