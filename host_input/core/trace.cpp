#include "host_input/core/trace.hpp"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::host_input {

namespace {

// Both settings are fixed on first use; later changes to the environment are
// deliberately ignored.
bool trace_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("ORVANE_SD1_INPUT_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

// The file stays open for the life of the process; the system closes it at exit.
std::FILE* trace_stream() {
    static std::FILE* const stream = [] {
        const char* path = std::getenv("ORVANE_SD1_INPUT_TRACE_FILE");
        if (path == nullptr || path[0] == '\0') {
            return stderr;
        }
        std::FILE* file = std::fopen(path, "ab");
        if (file == nullptr) {
            std::fprintf(stderr, "SD1 input trace file unavailable: %s\n", path);
            return stderr;
        }
        return file;
    }();
    return stream;
}

}  // namespace

void sd1_input_trace(const char* format, ...) {
    if (!trace_enabled()) {
        return;
    }
    char message[1536];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::FILE* stream = trace_stream();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto t_us = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1000;
    // One formatted write per line, so the stream lock keeps concurrent lines whole.
    std::fprintf(stream, "sd1-input t_us=%lld %s\n", static_cast<long long>(t_us), message);
    std::fflush(stream);
}

}  // namespace orvane::host_input
