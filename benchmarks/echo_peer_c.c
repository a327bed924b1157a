/* The floor of a request round trip: a blocking peer that connects to the
 * frontend's socket as the service does, sends a hello line and writes every
 * line it receives straight back. Ends when the frontend closes. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) {
            return -1;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

int main(void) {
    const char* endpoint = getenv("TESSERA_SETUP_ENDPOINT");
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (endpoint == NULL || strlen(endpoint) >= sizeof address.sun_path) {
        return 64;
    }
    strcpy(address.sun_path, endpoint);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (const struct sockaddr*)&address, sizeof address) != 0) {
        return 3;
    }
    static const char hello[] = "{\"hello\":1,\"token\":\"0123456789abcdef0123456789abcdef\",\"version\":\"0.1.10\"}\n";
    if (write_all(fd, hello, sizeof hello - 1) != 0) {
        return 0;
    }
    static char buffer[1 << 16];
    size_t held = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer + held, sizeof buffer - held);
        if (n <= 0) {
            return 0;
        }
        held += (size_t)n;
        /* Everything up to the last line feed goes back in one write. */
        size_t end = held;
        while (end > 0 && buffer[end - 1] != '\n') {
            --end;
        }
        if (end > 0) {
            if (write_all(fd, buffer, end) != 0) {
                return 0;
            }
            memmove(buffer, buffer + end, held - end);
            held -= end;
        } else if (held == sizeof buffer) {
            return 0;
        }
    }
}
