#pragma once
// The pointer provider's register of router devices and its status record.
// Both the evdev and the X11 side add, remove and deliver through it. Its
// mutex is held across every router call it makes (table mutex, then router
// mutex), so a status reader may wait for a router call in progress.

#include "host_input/core/element.hpp"
#include "host_input/linux/source_token_table.hpp"
#include "host_input/pointer/pointer_provider_records.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace orvane::host_input {

class InputRouter;

namespace pointer {

// A source id names one registered device: an evdev pointer's open
// descriptor, or an X11 pointer group's detail::x11_source id.
class DeviceTable {
public:
    explicit DeviceTable(InputRouter& router) : table_(router, detail::RouterCalls::locked) {}

    // Nothing happens, and nothing is counted, for a source already in the
    // table. The router's refusal passes on with nothing recorded.
    void add(std::uint64_t source, DeviceDescriptor descriptor, const ElementSample* initial, std::size_t count);
    // Nothing happens for a source that is not in the table.
    void remove(std::uint64_t source);
    // Smallest source first.
    void remove_all();
    // One batch of one device; `timestamp` 0 means now. Nothing is counted
    // for an empty batch or a source that is not in the table.
    void deliver(std::uint64_t source, const ElementSample* samples, std::size_t count, std::uint64_t timestamp);

    std::size_t registered() const { return table_.registered(); }
    InputRouter& router() const { return table_.router(); }

    // Runs f(status) under the table mutex.
    template <class F>
    decltype(auto) with_status(F&& f) {
        return table_.with_status(std::forward<F>(f));
    }

    PointerProviderStatus status() const { return table_.status(); }

private:
    detail::SourceTokenTable<PointerProviderStatus> table_;
};

}  // namespace pointer
}  // namespace orvane::host_input
