/*
 * Forwards registration calls to the shared source token table, and adds batch delivery with its
 * counting.
 */
#include "host_input/pointer/pointer_device_table.hpp"

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"

namespace orvane::host_input::pointer {

void DeviceTable::add(std::uint64_t source, DeviceDescriptor descriptor, const ElementSample* initial,
                      std::size_t count) {
    table_.add(source, std::move(descriptor), initial, count);
}

void DeviceTable::remove(std::uint64_t source) { table_.remove(source); }

void DeviceTable::remove_all() { table_.remove_all(); }

void DeviceTable::deliver(std::uint64_t source, const ElementSample* samples, std::size_t count,
                          std::uint64_t timestamp) {
    if (count == 0) {
        return;
    }
    InputRouter& router = table_.router();
    // The lambda runs only for a source in the table. samples_delivered counts every sample handed
    // to the router, refused or not, so samples_refused is a subset of it. A timestamp of 0 is
    // replaced by the monotonic clock's current time.
    table_.with_source(source, [&](DeviceToken token, PointerProviderStatus& status) {
        status.samples_delivered += count;
        const std::uint64_t at = timestamp != 0 ? timestamp : monotonic_now_ns();
        if (!router.submit_batch(token, samples, count, at)) {
            status.samples_refused += count;
        }
    });
}

}  // namespace orvane::host_input::pointer
