/*
 * Tests the service's start-up helpers: take_setup_environment reads the endpoint and token from
 * two environment variables and always unsets both, and write_info_line writes one fixed JSON line
 * to a stream and returns 0 on success or 1 when the write cannot reach the file.
 */
#include "service/invocation.hpp"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <optional>

namespace tessera::setup {
namespace {

// Deleter that lets unique_ptr close the stream on every exit path, including the early return of
// a failed ASSERT.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A value for each variable, where nullopt means the variable is left unset.
struct EnvironmentCase {
    std::optional<QByteArray> endpoint;
    std::optional<QByteArray> token;
};

TEST(SetupEnvironment, IsReadAndRemovedWhetherOrNotItIsComplete) {
    // A complete pair, an empty endpoint with a short token, a missing token, and neither set: in
    // each case both variables must be gone afterwards.
    const EnvironmentCase cases[] = {
        {"/tmp/frontend.sock", "0123456789abcdef0123456789abcdef"},
        {"", "short"},
        {"/tmp/frontend.sock", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Cleared first so that values from the previous case cannot leak into this one.
        qunsetenv("TESSERA_SETUP_ENDPOINT");
        qunsetenv("TESSERA_SETUP_TOKEN");
        if (c.endpoint) {
            qputenv("TESSERA_SETUP_ENDPOINT", *c.endpoint);
        }
        if (c.token) {
            qputenv("TESSERA_SETUP_TOKEN", *c.token);
        }

        const SetupEnvironment environment = take_setup_environment();

        // An unset variable is expected to read as an empty string.
        EXPECT_EQ(environment.endpoint, QString::fromUtf8(c.endpoint.value_or(QByteArray())));
        EXPECT_EQ(environment.token, QString::fromUtf8(c.token.value_or(QByteArray())));
        EXPECT_FALSE(qEnvironmentVariableIsSet("TESSERA_SETUP_ENDPOINT"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("TESSERA_SETUP_TOKEN"));
    }
}

TEST(InfoLine, WritesTheExactLineAndReportsSuccess) {
    File file(std::tmpfile());
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(write_info_line(file.get()), 0);

    // The write leaves the position at the end of the file, so reading needs a rewind first.
    std::rewind(file.get());
    char buffer[128] = {};
    const std::size_t size = std::fread(buffer, 1, sizeof buffer, file.get());
    // The whole file is compared byte for byte, so no trailing newline is expected after the JSON.
    EXPECT_EQ(QByteArray(buffer, static_cast<qsizetype>(size)),
              QByteArray(R"({"formatVersion":1,"service":"app-input-setup","version":"0.1.10"})"));
}

TEST(InfoLine, ReportsAWriteThatNeverReachesTheFile) {
    // Writes to /dev/full fail with ENOSPC, so nothing written there reaches the file.
    File full(std::fopen("/dev/full", "w"));
    ASSERT_NE(full, nullptr);

    EXPECT_EQ(write_info_line(full.get()), 1);
}

}  // namespace
}  // namespace tessera::setup
