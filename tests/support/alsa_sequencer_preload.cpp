// The emulated sequencer's preload: stand-ins for the C library's calls that
// alsa-lib makes on /dev/snd/seq. An open of the node becomes a client of
// the sequencer that lives (see emulated_alsa_sequencer.hpp); checks of the
// node see a character device; ioctl and close of a client's descriptor go to
// the model. Everything else passes to the next library in line (umockdev's
// preload after this one, then the C library), untouched. alsa-lib opens the
// node through the fortified __open_2 as well as open and openat.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/cdefs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "tests/support/emulated_alsa_sequencer_device.hpp"

namespace device = tessera::test_support::sequencer_device;

namespace {

// The kernel's sequencer device number.
constexpr unsigned seq_major = 116;
// With seq_major, this is the device number that node_stat and statx report as rdev, 116:1.
constexpr unsigned seq_minor = 1;

// RTLD_NEXT finds the definition in a library loaded after this one, so a forwarded call reaches
// umockdev's preload or the C library instead of coming back here.
template <typename Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// Matches only the exact path text, whatever directory openat is given. When the model reports the
// device absent, the call goes on to the real function.
bool is_node(const char* path) { return path != nullptr && std::strcmp(path, device::node) == 0 && device::present(); }

// The mode is read only when O_CREAT or O_TMPFILE is set. O_TMPFILE shares a bit with O_DIRECTORY,
// so all of its bits must be present. A variadic mode_t arrives promoted to int; otherwise 0 is
// passed.
mode_t mode_argument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Serves struct stat and stat64 alike. Everything is zeroed except a 0666 character device with
// rdev 116:1 and one link, and the call always succeeds.
template <typename Stat>
int node_stat(Stat* buffer) {
    std::memset(buffer, 0, sizeof *buffer);
    buffer->st_mode = S_IFCHR | 0666;
    buffer->st_rdev = makedev(seq_major, seq_minor);
    buffer->st_nlink = 1;
    return 0;
}

}  // namespace

extern "C" {

// The fortified entry points take no mode; they are declared here so the definitions below take
// the C library's names.
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dir, const char* path, int flags);
int __openat64_2(int dir, const char* path, int flags);

int open(const char* path, int flags, ...) {
    // No file is touched: the model makes a client from the flags and returns its descriptor.
    if (is_node(path)) {
        return device::open_client(flags);
    }
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    // Looked up once, on the first call that is not for the node; later calls reuse it.
    static auto* real = next<int(const char*, int, ...)>("open");
    // The real open is variadic, so passing mode when the flags need none is harmless.
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    if (is_node(path)) {
        return device::open_client(flags);
    }
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    static auto* real = next<int(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

// dir is not consulted for the node, since is_node compares the path alone.
int openat(int dir, const char* path, int flags, ...) {
    if (is_node(path)) {
        return device::open_client(flags);
    }
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    static auto* real = next<int(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    if (is_node(path)) {
        return device::open_client(flags);
    }
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    static auto* real = next<int(int, const char*, int, ...)>("openat64");
    return real(dir, path, flags, mode);
}

// Opens of the node through the fortified path are served like plain open.
int __open_2(const char* path, int flags) {
    if (is_node(path)) {
        return device::open_client(flags);
    }
    static auto* real = next<int(const char*, int)>("__open_2");
    return real(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (is_node(path)) {
        return device::open_client(flags);
    }
    static auto* real = next<int(const char*, int)>("__open64_2");
    return real(path, flags);
}

int __openat_2(int dir, const char* path, int flags) {
    if (is_node(path)) {
        return device::open_client(flags);
    }
    static auto* real = next<int(int, const char*, int)>("__openat_2");
    return real(dir, path, flags);
}

int __openat64_2(int dir, const char* path, int flags) {
    if (is_node(path)) {
        return device::open_client(flags);
    }
    static auto* real = next<int(int, const char*, int)>("__openat64_2");
    return real(dir, path, flags);
}

// Any access mode on the node succeeds, so checks for its existence and permissions pass without a
// file.
int access(const char* path, int mode) __THROW {
    if (is_node(path)) {
        return 0;
    }
    static auto* real = next<int(const char*, int)>("access");
    return real(path, mode);
}

int faccessat(int dir, const char* path, int mode, int flags) __THROW {
    if (is_node(path)) {
        return 0;
    }
    static auto* real = next<int(int, const char*, int, int)>("faccessat");
    return real(dir, path, mode, flags);
}

// The stat family all answer for the node from node_stat and forward every other path with its
// arguments unchanged.
int stat(const char* path, struct stat* buffer) __THROW {
    if (is_node(path)) {
        return node_stat(buffer);
    }
    static auto* real = next<int(const char*, struct stat*)>("stat");
    return real(path, buffer);
}

int stat64(const char* path, struct stat64* buffer) __THROW {
    if (is_node(path)) {
        return node_stat(buffer);
    }
    static auto* real = next<int(const char*, struct stat64*)>("stat64");
    return real(path, buffer);
}

int lstat(const char* path, struct stat* buffer) __THROW {
    if (is_node(path)) {
        return node_stat(buffer);
    }
    static auto* real = next<int(const char*, struct stat*)>("lstat");
    return real(path, buffer);
}

int lstat64(const char* path, struct stat64* buffer) __THROW {
    if (is_node(path)) {
        return node_stat(buffer);
    }
    static auto* real = next<int(const char*, struct stat64*)>("lstat64");
    return real(path, buffer);
}

int fstatat(int dir, const char* path, struct stat* buffer, int flags) __THROW {
    if (is_node(path)) {
        return node_stat(buffer);
    }
    static auto* real = next<int(int, const char*, struct stat*, int)>("fstatat");
    return real(dir, path, buffer, flags);
}

int fstatat64(int dir, const char* path, struct stat64* buffer, int flags) __THROW {
    if (is_node(path)) {
        return node_stat(buffer);
    }
    static auto* real = next<int(int, const char*, struct stat64*, int)>("fstatat64");
    return real(dir, path, buffer, flags);
}

// The requested mask is ignored. Only type, mode and link count are reported as filled, and rdev
// is split into its major and minor fields.
int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* buffer) __THROW {
    if (is_node(path)) {
        std::memset(buffer, 0, sizeof *buffer);
        buffer->stx_mask = STATX_TYPE | STATX_MODE | STATX_NLINK;
        buffer->stx_mode = S_IFCHR | 0666;
        buffer->stx_nlink = 1;
        buffer->stx_rdev_major = seq_major;
        buffer->stx_rdev_minor = seq_minor;
        return 0;
    }
    static auto* real = next<int(int, const char*, int, unsigned int, struct statx*)>("statx");
    return real(dir, path, flags, mask, buffer);
}

// The choice is made by descriptor, not path. The third argument is taken as a pointer and passed
// on as one in both branches.
int ioctl(int fd, unsigned long request, ...) __THROW {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (device::serves(fd)) {
        return device::ioctl(fd, request, argument);
    }
    static auto* real = next<int(int, unsigned long, ...)>("ioctl");
    return real(fd, request, argument);
}

int close(int fd) {
    // Looked up before the check because device::close is handed the real close as well.
    static auto* real = next<int(int)>("close");
    if (device::serves(fd)) {
        return device::close(fd, real);
    }
    return real(fd);
}

}  // extern "C"
