#pragma once
// The desktop providers' record of which of their sources (an open evdev
// descriptor, or bit 63 plus an X11 id) is registered with the router under
// which token, together with the provider's status record, under one mutex
// that other threads take to read the status.
//
// Whether that mutex is held across router calls is the provider's choice:
// the router never calls back into a provider, so holding it is safe (table
// mutex, then router mutex); releasing it keeps status readers from waiting
// on the router. `Status` needs `devices_added` and `devices_removed`.

#include "host_input/core/clock.hpp"
#include "host_input/core/element.hpp"
#include "host_input/core/input_router.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace orvane::host_input::detail {

// A source id with this bit set names an X11 source; without it, the open
// descriptor of an evdev node. The two ranges never meet.
inline constexpr std::uint64_t x11_source_bit = std::uint64_t{1} << 63;

// The source id of an X11 source: an XInput2 device id, or a group's.
constexpr std::uint64_t x11_source(std::uint32_t id) { return x11_source_bit | id; }

// Unregisters the X11 source of every id that `registered` (a map keyed by
// the ids) holds, in its order, and empties it.
template <class Sources, class Registered>
void remove_x11_sources(Sources& sources, Registered& registered) {
    for (const auto& entry : registered) {
        sources.remove(x11_source(static_cast<std::uint32_t>(entry.first)));
    }
    registered.clear();
}

enum class RouterCalls {
    unlocked,  // the table mutex is released before every router call
    locked,    // the table mutex is held across router calls
};

template <class Status>
class SourceTokenTable {
public:
    SourceTokenTable(InputRouter& router, RouterCalls router_calls) : router_(router), router_calls_(router_calls) {}
    SourceTokenTable(const SourceTokenTable&) = delete;
    SourceTokenTable& operator=(const SourceTokenTable&) = delete;

    // Registers `source`; false, with no router call, when it is registered
    // already. The router's exception passes on with nothing recorded.
    bool add(std::uint64_t source, DeviceDescriptor descriptor, const ElementSample* initial, std::size_t count) {
        std::unique_lock lock(mutex_);
        if (tokens_.contains(source)) {
            return false;
        }
        if (router_calls_ == RouterCalls::unlocked) {
            lock.unlock();
        }
        const DeviceToken token = router_.add_device(std::move(descriptor), initial, count);
        if (!lock.owns_lock()) {
            lock.lock();
        }
        try {
            tokens_.emplace(source, token);
        } catch (...) {
            if (router_calls_ == RouterCalls::unlocked) {
                lock.unlock();
            }
            router_.remove_device(token, monotonic_now_ns());
            throw;
        }
        ++status_.devices_added;
        return true;
    }

    // Nothing happens for a source that is not registered.
    void remove(std::uint64_t source) {
        std::unique_lock lock(mutex_);
        const auto it = tokens_.find(source);
        if (it == tokens_.end()) {
            return;
        }
        const DeviceToken token = it->second;
        tokens_.erase(it);
        ++status_.devices_removed;
        if (router_calls_ == RouterCalls::unlocked) {
            lock.unlock();
        }
        router_.remove_device(token, monotonic_now_ns());
    }

    // Smallest source id first.
    void remove_all() {
        if (router_calls_ == RouterCalls::locked) {
            std::lock_guard lock(mutex_);
            for (const auto& [source, token] : tokens_) {
                router_.remove_device(token, monotonic_now_ns());
            }
            status_.devices_removed += tokens_.size();
            tokens_.clear();
            return;
        }
        for (;;) {
            std::uint64_t source = 0;
            {
                std::lock_guard lock(mutex_);
                if (tokens_.empty()) {
                    return;
                }
                source = tokens_.begin()->first;
            }
            remove(source);
        }
    }

    std::optional<DeviceToken> token(std::uint64_t source) const {
        std::lock_guard lock(mutex_);
        const auto it = tokens_.find(source);
        if (it == tokens_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    std::size_t registered() const {
        std::lock_guard lock(mutex_);
        return tokens_.size();
    }

    // Runs f(status) under the table mutex.
    template <class F>
    decltype(auto) with_status(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(status_);
    }

    // Runs f(token, status) under the table mutex when `source` is
    // registered; false when it is not. For callers that hold the mutex
    // across a router call.
    template <class F>
    bool with_source(std::uint64_t source, F&& f) {
        std::lock_guard lock(mutex_);
        const auto it = tokens_.find(source);
        if (it == tokens_.end()) {
            return false;
        }
        std::forward<F>(f)(it->second, status_);
        return true;
    }

    // One consistent copy.
    Status status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

    InputRouter& router() const { return router_; }

private:
    InputRouter& router_;
    const RouterCalls router_calls_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, DeviceToken> tokens_;
    Status status_;
};

}  // namespace orvane::host_input::detail
