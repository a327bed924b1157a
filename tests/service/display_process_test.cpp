// The real program lists displays in its catalog, under an Xvfb server of
// the test's own: for "lightgun" only, at most once a second, and without
// failing when the RandR library cannot be loaded.

#include "tools/stand_in_frontend.hpp"

#include "tests/support/frontend_requests.hpp"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/support/display_servers.hpp"
#include "tests/support/frontend_requests.hpp"

namespace tessera::setup {
namespace {

using test_support::ScopedVariable;
using test_support::XServer;
using tools::StandInFrontend;

constexpr int wait_ms = 5000;

const QJsonObject xvfb_screen{{"available", true},
                              {"height", 1024},
                              {"id", "x11:screen"},
                              {"name", "screen"},
                              {"primary", true},
                              {"width", 1280},
                              {"x", 0},
                              {"y", 0}};

class ServiceUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        server = environment.start(XServer::Kind::xvfb);
        ASSERT_NE(server, nullptr);
    }

    // Starts the service, opens the category and returns the displays of
    // its first catalog.
    QJsonArray open_and_list(const char* category) {
        if (!frontend.start_connected(wait_ms)) {
            ADD_FAILURE() << "the service did not connect";
            return {};
        }
        request("open", {{"category", category}});
        return request("catalog").value("displays").toArray();
    }

    QJsonObject request(const QString& operation, const QJsonObject& payload = {}) {
        return test_support::result_of(frontend, ++sequence, operation, payload, wait_ms);
    }

    test_support::DisplayEnvironment environment;
    XServer* server = nullptr;
    StandInFrontend frontend{QStringLiteral(TESSERA_SETUP_PROGRAM)};
    qint64 sequence = 0;
};

TEST_F(ServiceUnderXvfb, LightgunCatalogListsTheScreenWithoutFocus) {
    EXPECT_EQ(open_and_list("lightgun"), QJsonArray{xvfb_screen});
}

TEST_F(ServiceUnderXvfb, LightgunListsDisplaysAtMostOncePerSecond) {
    EXPECT_EQ(open_and_list("lightgun"), QJsonArray{xvfb_screen});
    QElapsedTimer since_listing;
    since_listing.start();

    // The screen's id changes with an EDID, but not in a list 200 ms old.
    QByteArray edid(128, '\x5a');
    server->set_edid("screen", edid);
    QThread::msleep(200);
    EXPECT_EQ(request("catalog").value("displays").toArray(), QJsonArray{xvfb_screen});

    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 1100 - since_listing.elapsed())));
    QJsonObject renamed = xvfb_screen;
    renamed["id"] =
        "x11:screen:" + QString::fromLatin1(QCryptographicHash::hash(edid, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(request("catalog").value("displays").toArray(), QJsonArray{renamed});
}

class OtherCategoryUnderXvfb : public ServiceUnderXvfb, public ::testing::WithParamInterface<const char*> {};

TEST_P(OtherCategoryUnderXvfb, NeverListsDisplays) { EXPECT_EQ(open_and_list(GetParam()), QJsonArray{}); }

INSTANTIATE_TEST_SUITE_P(Categories, OtherCategoryUnderXvfb,
                         ::testing::Values("controller", "keyboard", "midi", "wheel"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(ServiceUnderXvfb, UnloadableRandrLibraryListsNothingAndCatalogSucceeds) {
    // Found first on the library path, a libXrandr.so.2 that is no library.
    const QTemporaryDir libraries;
    QFile shadow(libraries.filePath("libXrandr.so.2"));
    ASSERT_TRUE(shadow.open(QIODevice::WriteOnly));
    ASSERT_GT(shadow.write("not a shared object\n"), 0);
    shadow.close();
    QByteArray search = QFile::encodeName(libraries.path());
    if (qEnvironmentVariableIsSet("LD_LIBRARY_PATH")) {
        search += ':' + qgetenv("LD_LIBRARY_PATH");
    }
    const ScopedVariable path("LD_LIBRARY_PATH", search);

    EXPECT_EQ(open_and_list("lightgun"), QJsonArray{});
}

}  // namespace
}  // namespace tessera::setup
