#pragma once
// One setup session: its delivery state and the guarded ways in which the
// service reads and captures input. Only the current session of an open host
// is active; every other one answers as inactive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host_input/core/element.hpp"
#include "host_input/core/learning.hpp"
#include "host_input/core/router_views.hpp"
#include "host_input/core/session_snapshot.hpp"

namespace orvane::host_input {

namespace detail {
struct SessionState;
}

class InputSession {
public:
    ~InputSession();
    InputSession(const InputSession&) = delete;
    InputSession& operator=(const InputSession&) = delete;

    bool is_active() const;

    // False when the session is not active.
    bool set_delivery(bool focused, bool menu);
    void release();

    SessionSnapshot snapshot() const;
    // Single fields of the snapshot, for requests that need no more: each is
    // what snapshot() would hold, under the same locks.
    std::uint64_t revision() const;
    std::vector<DeviceCatalogEntry> catalog() const;
    std::optional<DeviceCatalogEntry> catalog_entry(DeviceToken device) const;
    // Zeroes the first `capacity` items of `out` and `*total`, then fills them
    // only while the session is active, focused and in the menu.
    std::size_t inspect(DeviceToken device, ElementSample* out, std::size_t capacity, std::uint64_t* total,
                        bool held) const;
    std::vector<CoordinateSample> coordinates(DeviceToken device) const;

    // Starts a capture on the device; needs the focused menu and the current
    // configuration revision.
    std::uint64_t learn(DeviceToken device, std::uint64_t revision, LearningTarget target);
    LearningStatus poll_learning(std::uint64_t ticket);
    void cancel_learning(std::uint64_t ticket);

private:
    friend class SessionHost;
    InputSession(std::shared_ptr<detail::SessionState> state, std::uint64_t id);

    std::shared_ptr<detail::SessionState> state_;
    std::uint64_t id_ = 0;
    bool armed_ = false;
};

}  // namespace orvane::host_input
