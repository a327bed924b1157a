#pragma once
// The pipe that ends a thread's poll early: the thread polls the read end,
// and stop writes a byte to the write end.

#include "host_input/linux/unique_fd.hpp"

#include <optional>

namespace orvane::host_input::detail {

class WakePipe {
public:
    // Both ends non-blocking and close-on-exec; nothing when the system
    // refuses the pipe (each provider reports that in its own words).
    static std::optional<WakePipe> create();

    int read_end() const { return read_.get(); }
    // Writes one byte; a full pipe already wakes the poll, so a failed write
    // is of no concern.
    void wake() const;
    // Takes back every wake, so that the pipe can end a later thread's poll
    // too (a MIDI input's reader is started again when its port reopens).
    void drain() const;

private:
    WakePipe(UniqueFd read, UniqueFd write) : read_(std::move(read)), write_(std::move(write)) {}

    UniqueFd read_;
    UniqueFd write_;
};

}  // namespace orvane::host_input::detail
