/*
 * Reads the kernel's credentials for a local socket's peer and decides from its user id whether to
 * serve it.
 */
#include "service/peer_user.hpp"

#include <sys/socket.h>

namespace tessera::setup {

std::optional<uid_t> peer_user(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A negative descriptor has no socket behind it; any failure or short answer counts as an
    // unknown user.
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool may_serve(std::optional<uid_t> peer, uid_t own) {
    constexpr uid_t root = 0;
    return peer && (*peer == own || *peer == root);
}

}  // namespace tessera::setup
