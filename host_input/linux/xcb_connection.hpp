#pragma once
// Owners for what libxcb hands out: the connection, and the replies that the
// caller must free.

#include <cstdlib>
#include <memory>

struct xcb_connection_t;

namespace orvane::host_input::detail {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const;
};
// A failed connect still returns an object that must be disconnected, so it
// is owned at once too.
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
// A reply or error record of libxcb, freed with free().
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

}  // namespace orvane::host_input::detail
