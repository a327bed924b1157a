/*
 * Turns evdev events into element samples and gathers them into reports. collect_evdev_event takes
 * one event per call, and mapped samples accumulate until SYN_REPORT. That event tells the caller
 * to deliver, or to reregister if the report overflowed. The batch time comes from the first
 * mapped sample.
 */
#include "host_input/pointer/evdev_pointer_translation.hpp"

#include "host_input/core/clock.hpp"

namespace orvane::host_input::pointer {

namespace {

ElementSample sample(ElementKind kind, std::uint16_t index, float value) { return {Element{kind, index, 0}, value}; }

// An axis without range information always reads 0.
float position(const EvdevAbsoluteAxis& axis, int value) {
    return axis.ranged ? normalise_position(value, axis.minimum, axis.maximum) : 0.0f;
}

// Devices with hi-res wheels report those divided by 120, so a hi-res value of 120 gives 1.0;
// their plain wheel events are then ignored so one turn is not counted twice. Without hi-res,
// plain wheel values pass as they are.
std::optional<ElementSample> map_relative(const EvdevPointerCapabilities& device, std::uint16_t code, int value) {
    const auto steps = [value] { return static_cast<float>(value) / 120.0f; };
    switch (code) {
        case REL_X:
            return sample(ElementKind::relative, 0, static_cast<float>(value));
        case REL_Y:
            return sample(ElementKind::relative, 1, static_cast<float>(value));
        case REL_WHEEL_HI_RES:
            if (device.wheel_hi_res) {
                return sample(ElementKind::relative, 2, steps());
            }
            break;
        case REL_WHEEL:
            if (!device.wheel_hi_res) {
                return sample(ElementKind::relative, 2, static_cast<float>(value));
            }
            break;
        case REL_HWHEEL_HI_RES:
            if (device.hwheel_hi_res) {
                return sample(ElementKind::relative, 3, steps());
            }
            break;
        case REL_HWHEEL:
            if (!device.hwheel_hi_res) {
                return sample(ElementKind::relative, 3, static_cast<float>(value));
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ElementSample> map_evdev_event(const EvdevPointerCapabilities& device, const input_event& event) {
    switch (event.type) {
        case EV_KEY:
            // Only the 16 codes from 272 to 287 map, and value 2 (autorepeat) is dropped; value 1
            // gives 1.0 and 0 gives 0.0.
            if (event.code < first_button_code || event.code >= first_button_code + button_codes || event.value == 2) {
                return std::nullopt;
            }
            return sample(ElementKind::button, static_cast<std::uint16_t>(event.code - first_button_code),
                          event.value != 0 ? 1.0f : 0.0f);
        case EV_REL:
            return map_relative(device, event.code, event.value);
        case EV_ABS:
            if (event.code == ABS_X) {
                return sample(ElementKind::absolute, 0, position(device.abs_x, event.value));
            }
            if (event.code == ABS_Y) {
                return sample(ElementKind::absolute, 1, position(device.abs_y, event.value));
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

EvdevReportStep collect_evdev_event(EvdevReport& report, const EvdevPointerCapabilities& device,
                                    const input_event& event, bool monotonic) {
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        // SYN_REPORT does not reset count or overflow here.
        return report.overflow ? EvdevReportStep::reregister : EvdevReportStep::deliver;
    }
    const std::optional<ElementSample> mapped = map_evdev_event(device, event);
    // Unmapped events neither add a sample nor set the batch time.
    if (!mapped) {
        return EvdevReportStep::collecting;
    }
    if (report.count == 0) {
        // With monotonic event times, 5 s and 250 µs give 5,000,250,000 ns; otherwise the clock is
        // read at collection.
        report.batch_time = monotonic ? static_cast<std::uint64_t>(event.input_event_sec) * 1'000'000'000u +
                                            static_cast<std::uint64_t>(event.input_event_usec) * 1'000u
                                      : monotonic_now_ns();
    }
    // Once the report is full, further samples are dropped and overflow is set, so the next
    // SYN_REPORT asks for reregister instead of delivery.
    if (report.count == max_report_samples) {
        report.overflow = true;
    } else {
        report.pending[report.count++] = *mapped;
    }
    return EvdevReportStep::collecting;
}

}  // namespace orvane::host_input::pointer
