/*
 * Gives the connection owner its libxcb disconnect call.
 */
#include "host_input/linux/xcb_connection.hpp"

#include <xcb/xcb.h>

namespace orvane::host_input::detail {

void XcbDisconnect::operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }

}  // namespace orvane::host_input::detail
