#pragma once
// Client libraries loaded by name at run time: resolving their functions, and
// owning a handle whose release function was resolved that way.

#include <QLibrary>

#include <memory>

namespace tessera::setup {

// Calls a release function resolved at run time, so a handle is owned the
// moment it is obtained.
template <typename T, typename Release>
struct ReleaseWith {
    Release release = nullptr;
    void operator()(T* handle) const { release(handle); }
};

template <typename T, typename Release>
using Owned = std::unique_ptr<T, ReleaseWith<T, Release>>;

template <typename T, typename Release>
Owned<T, Release> own(T* handle, Release release) {
    return Owned<T, Release>(handle, ReleaseWith<T, Release>{release});
}

template <typename Pointer>
bool resolve(QLibrary& library, const char* symbol, Pointer& out) {
    out = reinterpret_cast<Pointer>(library.resolve(symbol));
    return out != nullptr;
}

}  // namespace tessera::setup
