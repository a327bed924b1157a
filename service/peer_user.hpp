#pragma once
// Who is at the other end of the frontend's socket. The frontend starts the
// service as its own user, so a listener of any other user (root aside) is
// never the frontend and is told nothing, not even the token.

#include <QtGlobal>

#include <sys/types.h>

#include <optional>

namespace tessera::setup {

// The user of the connected local socket's peer; nothing when the kernel
// cannot say (not a connected local socket, a closed descriptor).
std::optional<uid_t> peer_user(qintptr descriptor);

// The service's own user and root may be served; anyone else, or a peer
// whose user is unknown, may not.
bool may_serve(std::optional<uid_t> peer, uid_t own);

}  // namespace tessera::setup
