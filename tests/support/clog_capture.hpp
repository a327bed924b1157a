/*
 * ClogCapture points std::clog at its own string buffer on construction and puts back the previous
 * buffer on destruction. Overlapping captures must therefore end in reverse order of creation.
 * lines_of splits captured text on newlines.
 */
#pragma once
// Captures std::clog for the life of the object, and cuts text into lines.

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace tessera::test_support {

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line; a last line without one is kept.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class ClogCapture {
public:
    ClogCapture() : previous_(std::clog.rdbuf(buffer_.rdbuf())) {}
    ~ClogCapture() { std::clog.rdbuf(previous_); }
    ClogCapture(const ClogCapture&) = delete;
    ClogCapture& operator=(const ClogCapture&) = delete;

    std::string text() const { return buffer_.str(); }

    std::vector<std::string> lines() const { return lines_of(buffer_.str()); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

}  // namespace tessera::test_support
