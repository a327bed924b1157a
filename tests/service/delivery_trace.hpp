#pragma once
// Collects the delivery lines of sessions opened while it lives: the one place
// where a change of a session's focus or menu flag shows, even once the
// session has been closed.

#include <QtGlobal>

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace tessera::setup {

class DeliveryTrace {
public:
    DeliveryTrace() : previous_(std::clog.rdbuf(lines_.rdbuf())) { qputenv("ORVANE_INPUT_TRACE", "1"); }
    ~DeliveryTrace() {
        qunsetenv("ORVANE_INPUT_TRACE");
        std::clog.rdbuf(previous_);
    }
    DeliveryTrace(const DeliveryTrace&) = delete;
    DeliveryTrace& operator=(const DeliveryTrace&) = delete;

    std::string lines() const { return lines_.str(); }

private:
    std::ostringstream lines_;
    std::streambuf* previous_;
};

}  // namespace tessera::setup
