#pragma once
// Turns the kernel events of one evdev pointer into the batches the router
// is given: one batch per report, a pure function of the device as it was
// described and the events read off it.

#include "host_input/core/element.hpp"
#include "host_input/pointer/evdev_pointer_description.hpp"

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvane::host_input::pointer {

inline constexpr std::size_t max_report_samples = 64;

// The report being collected up to its SYN_REPORT.
struct EvdevReport {
    std::array<ElementSample, max_report_samples> pending{};
    std::size_t count = 0;
    bool overflow = false;         // more samples arrived than fit
    std::uint64_t batch_time = 0;  // of the report's first sample; 0 while it has none

    void clear() {
        count = 0;
        overflow = false;
        batch_time = 0;
    }
};

enum class EvdevReportStep {
    collecting,
    deliver,     // a report ended: hand pending[0, count) to the router, then clear
    reregister,  // a report ended that did not fit: register the device afresh
};

std::optional<ElementSample> map_evdev_event(const EvdevPointerCapabilities& device, const input_event& event);

// `monotonic`: the node stamps events with the monotonic clock, so a batch
// carries its first event's kernel time; otherwise the time it was read.
EvdevReportStep collect_evdev_event(EvdevReport& report, const EvdevPointerCapabilities& device,
                                    const input_event& event, bool monotonic);

}  // namespace orvane::host_input::pointer
