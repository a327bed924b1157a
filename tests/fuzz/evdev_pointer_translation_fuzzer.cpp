// One evdev pointer as libevdev reports it, then its kernel events, collected
// into reports and handed to a router as the reader does. Held against the
// event table written out here: each report delivers exactly the samples of
// its mapped events, in order, while they fit in 64; a longer one delivers
// nothing and registers the device again; a batch carries its first event's
// kernel time on the monotonic clock; the description lists the elements of
// what the device has, and the router takes every report of events the
// device can send whose motion lies within its limit.
//
// Layout: byte 0 relative and misc bits (rel x, rel y, wheel, hi-res wheel,
// hwheel, hi-res hwheel, touch, monotonic clock), byte 1 absolute bits (x
// present, x ranged, y present, y ranged, named), buttons and their states
// (u16 each, bit n is code 272 + n), then value, minimum and maximum of the
// absolute x and y axes (s32 each), then 8-byte events (type u16, code u16,
// value s32). Everything is little-endian.

#include <linux/input.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "host_input/core/clock.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/pointer/evdev_pointer_description.hpp"
#include "host_input/pointer/evdev_pointer_translation.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using namespace orvane::host_input;
using namespace orvane::host_input::pointer;
using namespace tessera::fuzz;

constexpr std::size_t header_bytes = 30;
constexpr std::size_t event_bytes = 8;

[[noreturn]] void fail(const char* what, std::size_t event = 0) {
    std::fprintf(stderr, "evdev pointer translation: %s (event %zu)\n", what, event);
    std::abort();
}

EvdevAbsoluteAxis absolute_axis(const std::uint8_t* at, bool present, bool ranged) {
    EvdevAbsoluteAxis axis;
    if (!present) {
        return axis;
    }
    axis.present = true;
    axis.value = read_s32(at);
    if (ranged) {
        axis.ranged = true;
        axis.minimum = read_s32(at + 4);
        axis.maximum = read_s32(at + 8);
    }
    return axis;
}

EvdevPointerCapabilities capabilities(const std::uint8_t* header) {
    EvdevPointerCapabilities caps;
    const std::uint8_t misc = header[0];
    const std::uint8_t absolute = header[1];
    caps.rel_x = (misc & 0x01) != 0;
    caps.rel_y = (misc & 0x02) != 0;
    caps.wheel = (misc & 0x04) != 0;
    caps.wheel_hi_res = (misc & 0x08) != 0;
    caps.hwheel = (misc & 0x10) != 0;
    caps.hwheel_hi_res = (misc & 0x20) != 0;
    caps.touch = (misc & 0x40) != 0;
    caps.abs_x = absolute_axis(header + 6, (absolute & 0x01) != 0, (absolute & 0x02) != 0);
    caps.abs_y = absolute_axis(header + 18, (absolute & 0x04) != 0, (absolute & 0x08) != 0);
    if ((absolute & 0x10) != 0) {
        caps.name = "Fuzz pointer";
    }
    caps.buttons = read_u16(header + 2);
    caps.buttons_down = caps.buttons & std::bitset<button_codes>(read_u16(header + 4));
    return caps;
}

bool same(const ElementSample& a, const ElementSample& b) { return a.element == b.element && a.value == b.value; }

float position(const EvdevAbsoluteAxis& axis, std::int32_t value) {
    if (!axis.ranged || axis.maximum <= axis.minimum) {
        return 0.0f;
    }
    const double v = (static_cast<double>(value) - axis.minimum) / (static_cast<double>(axis.maximum) - axis.minimum);
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// The event table: the sample an event gives on this device, and whether a
// kernel could send the event for it at all (it sends only codes a device has).
struct Mapped {
    std::optional<ElementSample> sample;
    bool possible = true;
};

Mapped map(const EvdevPointerCapabilities& caps, const input_event& event) {
    const auto relative = [](std::uint16_t index, float value) {
        return ElementSample{Element{ElementKind::relative, index, 0}, value};
    };
    const float raw = static_cast<float>(event.value);
    switch (event.type) {
        case EV_KEY:
            if (event.code >= 272 && event.code < 288) {
                const bool present = caps.buttons.test(event.code - 272u);
                if (event.value == 2) {
                    return {std::nullopt, present};
                }
                return {ElementSample{Element{ElementKind::button, static_cast<std::uint16_t>(event.code - 272), 0},
                                      event.value != 0 ? 1.0f : 0.0f},
                        present};
            }
            return {};
        case EV_REL:
            switch (event.code) {
                case REL_X:
                    return {relative(0, raw), caps.rel_x};
                case REL_Y:
                    return {relative(1, raw), caps.rel_y};
                case REL_WHEEL:
                    return {caps.wheel_hi_res ? std::nullopt : std::optional(relative(2, raw)), caps.wheel};
                case REL_WHEEL_HI_RES:
                    return {caps.wheel_hi_res ? std::optional(relative(2, raw / 120.0f)) : std::nullopt,
                            caps.wheel_hi_res};
                case REL_HWHEEL:
                    return {caps.hwheel_hi_res ? std::nullopt : std::optional(relative(3, raw)), caps.hwheel};
                case REL_HWHEEL_HI_RES:
                    return {caps.hwheel_hi_res ? std::optional(relative(3, raw / 120.0f)) : std::nullopt,
                            caps.hwheel_hi_res};
                default:
                    return {};
            }
        case EV_ABS:
            if (event.code == ABS_X || event.code == ABS_Y) {
                const EvdevAbsoluteAxis& axis = event.code == ABS_X ? caps.abs_x : caps.abs_y;
                return {ElementSample{Element{ElementKind::absolute, event.code, 0}, position(axis, event.value)},
                        axis.present};
            }
            return {};
        default:
            return {};
    }
}

// The description's elements in table order, and their initial values.
std::vector<ElementSample> expected_initial(const EvdevPointerCapabilities& caps) {
    std::vector<ElementSample> out;
    for (std::uint16_t n = 0; n < button_codes; ++n) {
        if (caps.buttons.test(n)) {
            out.push_back({{ElementKind::button, n, 0}, caps.buttons_down.test(n) ? 1.0f : 0.0f});
        }
    }
    const bool relative[] = {caps.rel_x, caps.rel_y, caps.wheel || caps.wheel_hi_res,
                             caps.hwheel || caps.hwheel_hi_res};
    for (std::uint16_t j = 0; j < 4; ++j) {
        if (relative[j]) {
            out.push_back({{ElementKind::relative, j, 0}, 0.0f});
        }
    }
    if (caps.abs_x.present) {
        out.push_back({{ElementKind::absolute, 0, 0}, position(caps.abs_x, caps.abs_x.value)});
    }
    if (caps.abs_y.present) {
        out.push_back({{ElementKind::absolute, 1, 0}, position(caps.abs_y, caps.abs_y.value)});
    }
    return out;
}

DeviceToken register_pointer(InputRouter& router, const EvdevPointerCapabilities& caps) {
    PointerDescription description = describe_evdev_pointer(caps, "linux:0001:0001|Fuzz pointer");
    const std::vector<ElementSample> expected = expected_initial(caps);
    std::vector<Element> elements;
    for (const ElementSample& sample : expected) {
        elements.push_back(sample.element);
    }
    if (description.descriptor.elements != elements ||
        !std::equal(expected.begin(), expected.end(), description.initial.begin(), description.initial.end(), same) ||
        description.descriptor.name != caps.name.value_or("Linux pointer")) {
        fail("the description is not the one of what the device has");
    }
    // Throws, and so fails, when the router refuses the description.
    return router.add_device(std::move(description.descriptor), description.initial.data(), description.initial.size());
}

// What one report has collected so far, by the table.
struct ModelReport {
    std::vector<ElementSample> samples;  // the first 64
    std::size_t mapped = 0;
    std::uint64_t first_time = 0;
    std::uint64_t read_before = 0;  // the clock before the first mapped event was collected
    bool possible = true;
    bool within_limits = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < header_bytes) {
        return 0;
    }
    const EvdevPointerCapabilities caps = capabilities(bytes);
    const bool monotonic = (bytes[0] & 0x80) != 0;
    const bool moves = (caps.rel_x && caps.rel_y) || (caps.abs_x.present && caps.abs_y.present);
    if (is_evdev_pointer(caps) != (moves && caps.buttons.test(0) && !caps.touch)) {
        fail("a device classified against the pointer rule");
    }
    if (!is_evdev_pointer(caps)) {
        return 0;  // the scan closes it again
    }

    InputRouter& router = shared_router();
    DeviceToken token = register_pointer(router, caps);
    EvdevReport report;
    ModelReport model;
    const std::span<const std::uint8_t> events(bytes + header_bytes, size - header_bytes);
    for (std::size_t i = 0; (i + 1) * event_bytes <= events.size(); ++i) {
        const std::uint8_t* at = &events[i * event_bytes];
        input_event event{};
        event.input_event_sec = static_cast<long>(1000 + i / 1000);
        event.input_event_usec = static_cast<long>((i % 1000) * 1000);
        event.type = read_u16(at);
        event.code = read_u16(at + 2);
        event.value = read_s32(at + 4);

        const std::uint64_t before = monotonic_now_ns();
        const EvdevReportStep step = collect_evdev_event(report, caps, event, monotonic);
        if (event.type == EV_SYN && event.code == SYN_REPORT) {
            if (step != (model.mapped > max_report_samples ? EvdevReportStep::reregister : EvdevReportStep::deliver)) {
                fail("a report ended in the wrong step", i);
            }
            if (step == EvdevReportStep::reregister) {
                router.remove_device(token, next_ns());
                token = register_pointer(router, caps);
                report.clear();
                model = ModelReport{};
                continue;
            }
            if (report.count != model.samples.size() ||
                !std::equal(model.samples.begin(), model.samples.end(), report.pending.begin(), same)) {
                fail("a report delivers other samples than its events give", i);
            }
            if (report.count > 0) {
                const bool timed = monotonic ? report.batch_time == model.first_time
                                             : report.batch_time >= model.read_before && report.batch_time <= before;
                if (!timed) {
                    fail("a batch carries another time than its first event's", i);
                }
                const bool accepted = router.submit_batch(token, report.pending.data(), report.count, next_ns());
                if (accepted != (model.possible && model.within_limits)) {
                    fail(accepted ? "the router took a batch it should refuse" : "the router refused a report", i);
                }
            }
            report.clear();
            model = ModelReport{};
            continue;
        }
        if (step != EvdevReportStep::collecting) {
            fail("an event inside a report ended it", i);
        }
        const Mapped mapped = map(caps, event);
        if (mapped.sample) {
            const ElementSample& sample = *mapped.sample;
            model.possible &= mapped.possible;
            if (model.mapped == 0) {
                model.first_time = std::uint64_t{1000 + i / 1000} * 1'000'000'000u + (i % 1000) * 1'000'000u;
                model.read_before = before;
            }
            ++model.mapped;
            if (model.samples.size() < max_report_samples) {
                model.samples.push_back(sample);
                model.within_limits &= is_valid_element_value(sample.element, sample.value);
            }
        }
        if (report.count != model.samples.size() || report.overflow != (model.mapped > max_report_samples)) {
            fail("the report holds a count beyond the overflow rule", i);
        }
    }
    router.remove_device(token, next_ns());
    return 0;
}
