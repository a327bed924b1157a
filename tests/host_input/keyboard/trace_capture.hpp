#pragma once
// The input trace of a test process, switched on into a file of its own. The
// trace reads its settings once per process, so they are set while the
// process starts, before any test runs.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace orvane::host_input::keyboard::test {

inline const std::string trace_path = [] {
    std::string path = "/tmp/keyboard-trace-" + std::to_string(::getpid()) + ".log";
    ::setenv("ORVANE_SD1_INPUT_TRACE", "1", 1);
    ::setenv("ORVANE_SD1_INPUT_TRACE_FILE", path.c_str(), 1);
    return path;
}();

// The lines traced so far, from line `first` on, without their time stamps.
inline std::vector<std::string> traced_lines(std::size_t first = 0) {
    std::ifstream file(trace_path);
    std::vector<std::string> lines;
    std::size_t index = 0;
    for (std::string line; std::getline(file, line); ++index) {
        if (index >= first) {
            lines.push_back(line.substr(line.find(' ', line.find("t_us=")) + 1));
        }
    }
    return lines;
}

inline std::size_t traced_line_count() {
    std::ifstream file(trace_path);
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);) {
        ++count;
    }
    return count;
}

inline void remove_trace_file() { std::remove(trace_path.c_str()); }

}  // namespace orvane::host_input::keyboard::test
