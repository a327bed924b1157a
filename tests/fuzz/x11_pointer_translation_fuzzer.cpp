// An X server's device list and the raw button and motion events of its
// slave pointers, built from the input bytes. The grouping is held against
// the rules written out here (which devices are read, which join the
// combined desktop pointer, which elements each group lists); every group
// must register; every event's samples must be the ones the event table
// gives, finite, and of elements its group lists; and the router must take
// each event a device can send whose motion lies within its limit.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "host_input/pointer/x11_pointer_description.hpp"
#include "host_input/pointer/x11_pointer_translation.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using namespace orvane::host_input;
using namespace orvane::host_input::pointer;
using namespace tessera::fuzz;

// Prints the broken rule with a number that locates it (a button, an id or a count) and aborts,
// which the fuzzer records as a crash for this input.
[[noreturn]] void fail(const char* what, unsigned detail = 0) {
    std::fprintf(stderr, "X11 pointer translation: %s (%u)\n", what, detail);
    std::abort();
}

// The nodes that may be marked open; both begin with "/dev/input/event", so device_key keys them
// by path under "linux:", while the "/dev/input/mouse0" node a device may carry is keyed by name
// under "x11:".
const std::array<const char*, 2> evdev_nodes = {"/dev/input/event3", "/dev/input/event5"};

// Half the time the integral part comes from a short list with a zero fraction, so repeated values
// such as an equal minimum and maximum turn up often; otherwise both parts are arbitrary and can
// be very large or negative.
xcb_input_fp3232_t fixed(FuzzedDataProvider& data) {
    static constexpr std::array<std::int32_t, 8> common = {0, 1, -1, 15, -15, 120, 1920, 65535};
    xcb_input_fp3232_t value{};
    if (data.ConsumeBool()) {
        value.integral = common[data.ConsumeIntegralInRange<std::size_t>(0, common.size() - 1)];
    } else {
        value.integral = data.ConsumeIntegral<std::int32_t>();
        value.frac = data.ConsumeIntegral<std::uint32_t>();
    }
    return value;
}

std::string device_name(FuzzedDataProvider& data) {
    // The fixed names reach each prefix expected_groups tests: seat pointers with a suffix after
    // the colon, other "xwayland-" names, names holding "XTEST", and "xwayland-relative-pointer"
    // with no colon, which is not a seat pointer.
    static constexpr std::array<const char*, 9> names = {
        "Logitech USB Optical Mouse", "xwayland-pointer:13",        "xwayland-relative-pointer:13",
        "xwayland-pointer:14",        "Virtual core XTEST pointer", "xwayland-pointer-gestures:13",
        "xwayland-XTEST pointer:13",  "Wacom Intuos Pen",           "xwayland-relative-pointer"};
    // One name in six is an arbitrary string of up to 300 bytes.
    if (data.ConsumeIntegralInRange(0, 5) == 0) {
        return data.ConsumeRandomLengthString(300);  // whatever a device calls itself
    }
    return names[data.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
}

// A server gives each valuator of a device its own number.
std::vector<X11DeviceClass> device_classes(FuzzedDataProvider& data) {
    std::vector<X11DeviceClass> classes;
    std::set<std::uint16_t> numbers;
    for (int n = data.ConsumeIntegralInRange(0, 7); n > 0; --n) {
        // Four draws in ten give a valuator, three a scroll class, two a button class and one a
        // touch class.
        switch (data.ConsumeIntegralInRange(0, 9)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // Numbers 0 to 3 come fifteen times in sixteen, so x (0), y (1) and the numbers
                // scroll classes use turn up often.
                const std::uint16_t number = data.ConsumeIntegralInRange(0, 15) == 0
                                                 ? data.ConsumeIntegral<std::uint16_t>()
                                                 : data.ConsumeIntegralInRange<std::uint16_t>(0, 3);
                // A repeated number drops the class without drawing its fields, so a device may
                // get fewer than n classes; with unique numbers read() can count at most one x and
                // one y.
                if (!numbers.insert(number).second) {
                    break;
                }
                X11ValuatorClass valuator{number, data.ConsumeBool()};
                // These are drawn independently, so an absolute axis may get a minimum at or above
                // its maximum, which read() rejects.
                valuator.minimum = fixed_to_double(fixed(data));
                valuator.maximum = fixed_to_double(fixed(data));
                valuator.value = fixed_to_double(fixed(data));
                classes.emplace_back(valuator);
                break;
            }
            case 4:
            case 5:
            case 6:
                // The small ranges make scroll classes land on valuator numbers and on types other
                // than 1 and 2, and the value from fixed() can be zero; read() ignores the last
                // two cases.
                classes.emplace_back(X11ScrollClass{data.ConsumeIntegralInRange<std::uint16_t>(0, 4),
                                                    data.ConsumeIntegralInRange<std::uint16_t>(0, 3),
                                                    fixed_to_double(fixed(data))});
                break;
            case 7:
            case 8:
                // Mostly 0 to 30, past the 23 that button_index maps; zero buttons leaves the
                // device undescribed.
                classes.emplace_back(X11ButtonClass{data.ConsumeIntegralInRange(0, 7) == 0
                                                        ? data.ConsumeIntegral<std::uint16_t>()
                                                        : data.ConsumeIntegralInRange<std::uint16_t>(0, 30)});
                break;
            default:
                // Any touch class makes read() treat the device as undescribed.
                classes.emplace_back(X11TouchClass{});
                break;
        }
    }
    return classes;
}

std::vector<X11PointerDevice> device_list(FuzzedDataProvider& data) {
    std::vector<X11PointerDevice> devices;
    std::set<std::uint16_t> ids;
    for (int n = data.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        X11PointerDevice device;
        // A repeated id skips the device, so ids are unique and find_if by id finds the one device
        // behind a group member or a source.
        device.id = data.ConsumeIntegralInRange<std::uint16_t>(2, 40);
        if (!ids.insert(device.id).second) {
            continue;
        }
        device.name = device_name(data);
        // enabled and slave_pointer each fail one draw in eight, and node_unanswered holds one in
        // sixteen; any of these keeps the device out of every group.
        device.enabled = data.ConsumeIntegralInRange(0, 7) != 0;
        device.slave_pointer = data.ConsumeIntegralInRange(0, 7) != 0;
        device.classes = device_classes(data);
        device.node_unanswered = data.ConsumeIntegralInRange(0, 15) == 0;
        switch (data.ConsumeIntegralInRange(0, 3)) {
            case 0:
                device.node = evdev_nodes[0];
                break;
            case 1:
                device.node = evdev_nodes[1];
                break;
            case 2:
                device.node = "/dev/input/mouse0";
                break;
            default:
                break;
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

// What one device's classes say, read by the rules: its axes, wheels,
// buttons, and whether it is described at all.
struct Reading {
    // The accepted valuators numbered 0 and 1; a later class with the same number would replace an
    // earlier one.
    std::optional<X11ValuatorClass> x;
    std::optional<X11ValuatorClass> y;
    // Scroll classes of type 1 and type 2; a later class of the same type replaces an earlier one.
    std::optional<X11ScrollClass> vertical;
    std::optional<X11ScrollClass> horizontal;
    // Taken from the last button class read, and zero when there is none.
    std::uint16_t buttons = 0;
    // Counts accepted valuators numbered 0 or 1; with unique numbers it reaches 2 only when both x
    // and y are set.
    int axes = 0;
    bool touch = false;

    // Two axes means both x and y are set; elements_of and expected_motion dereference both, so
    // they take only described readings.
    bool described() const { return axes == 2 && buttons > 0 && !touch; }
};

Reading read(const X11PointerDevice& device) {
    Reading out;
    for (const X11DeviceClass& device_class : device.classes) {
        if (std::holds_alternative<X11TouchClass>(device_class)) {
            out.touch = true;
        } else if (const auto* button = std::get_if<X11ButtonClass>(&device_class)) {
            out.buttons = button->buttons;
        } else if (const auto* scroll = std::get_if<X11ScrollClass>(&device_class)) {
            // A zero increment, which expected_motion divides by, or a type other than 1
            // (vertical) and 2 (horizontal) leaves the class unused.
            if (scroll->increment != 0.0 && (scroll->scroll_type == 1 || scroll->scroll_type == 2)) {
                (scroll->scroll_type == 1 ? out.vertical : out.horizontal) = *scroll;
            }
        } else if (const auto* valuator = std::get_if<X11ValuatorClass>(&device_class)) {
            // An absolute axis needs minimum below maximum, so min 15 with max 15 is refused while
            // a relative axis takes any range; this keeps the divisor in expected_motion nonzero.
            if (valuator->number <= 1 && !(valuator->absolute && valuator->minimum >= valuator->maximum)) {
                (valuator->number == 0 ? out.x : out.y) = *valuator;
                ++out.axes;
            }
        }
    }
    return out;
}

// Buttons 1, 2 and 3 map to indices 0, 2 and 1, and 8 to 23 map to 3 to 18 (8 gives 3, 23 gives
// 18); 4 to 7 and all others map to nothing.
std::optional<std::uint16_t> button_index(std::uint32_t button) {
    if (button >= 1 && button <= 3) {
        return static_cast<std::uint16_t>(button == 1 ? 0 : button == 2 ? 2 : 1);
    }
    if (button >= 8 && button <= 23) {
        return static_cast<std::uint16_t>(button - 5);
    }
    return std::nullopt;
}

std::set<Element> elements_of(const Reading& reading) {
    // Relative elements 2 and 3 are listed for every device, with or without scroll classes, since
    // wheel buttons 4 to 7 give samples on them.
    std::set<Element> out{{ElementKind::relative, 2, 0}, {ElementKind::relative, 3, 0}};
    for (const auto& axis : {reading.x, reading.y}) {
        out.insert({axis->absolute ? ElementKind::absolute : ElementKind::relative, axis->number, 0});
    }
    // Capped at 23, as no higher button maps; with 5 buttons, 1 to 3 give indices 0, 2 and 1,
    // while 4 and 5 give none.
    for (std::uint32_t b = 1; b <= std::min<std::uint32_t>(reading.buttons, 23); ++b) {
        if (const std::optional<std::uint16_t> index = button_index(b)) {
            out.insert({ElementKind::button, *index, 0});
        }
    }
    return out;
}

// Which devices are read, and under which group key.
std::map<std::string, std::set<std::uint16_t>> expected_groups(const std::vector<X11PointerDevice>& devices,
                                                               const std::set<std::string>& open) {
    const auto starts = [](const std::string& name, const char* prefix) { return name.starts_with(prefix); };
    // Set by any enabled slave named "xwayland-pointer:", even one left out below; with any open
    // node it makes suppress drop names holding "XTEST".
    const bool seat = std::any_of(devices.begin(), devices.end(), [&](const X11PointerDevice& d) {
        return d.enabled && d.slave_pointer && starts(d.name, "xwayland-pointer:");
    });
    const bool suppress = !open.empty() || seat;
    std::map<std::string, std::set<std::uint16_t>> groups;
    for (const X11PointerDevice& device : devices) {
        if (!device.enabled || !device.slave_pointer || device.node_unanswered || open.contains(device.node) ||
            !read(device).described()) {
            continue;
        }
        const bool xtest = device.name.find("XTEST") != std::string::npos;
        // xwayland names join only as seat pointers and only while no node is open; the key is
        // what follows the first colon, so "xwayland-pointer:13" and
        // "xwayland-relative-pointer:13" share "seat:13".
        if (starts(device.name, "xwayland-")) {
            const bool seat_pointer =
                starts(device.name, "xwayland-pointer:") || starts(device.name, "xwayland-relative-pointer:");
            if ((suppress && xtest) || !seat_pointer || !open.empty()) {
                continue;
            }
            groups["seat:" + device.name.substr(device.name.find(':') + 1)].insert(device.id);
        } else if (!(suppress && xtest)) {
            groups["device:" + std::to_string(device.id)].insert(device.id);
        }
    }
    return groups;
}

std::string device_key(const std::string& node, const std::string& name) {
    // Passed to group_x11_pointers as the key maker for each device.
    return node.starts_with("/dev/input/event") ? "linux:0001:0002|" + node : "x11:" + name;
}

void check_groups(const X11Enumeration& found, const std::vector<X11PointerDevice>& devices,
                  const std::set<std::string>& open) {
    const auto expected = expected_groups(devices, open);
    if (found.groups.size() != expected.size()) {
        fail("another number of router devices than the rules give", static_cast<unsigned>(found.groups.size()));
    }
    // Expected groups never share a device, so this count equals found.sources.size() only when no
    // source record lies outside a group.
    std::size_t sources = 0;
    for (const auto& [key, group] : found.groups) {
        const auto members = expected.find(key);
        if (members == expected.end() || group.members != members->second) {
            fail("a group of other devices than the rules give");
        }
        // A "seat:" group must be the desktop pointer keyed "x11:desktop-pointer", and a "device:"
        // group may be neither.
        const bool combined = key.starts_with("seat:");
        const DeviceDescriptor& descriptor = group.descriptor;
        if (combined != (descriptor.pointer_domain == PointerDomain::desktop) ||
            combined != (descriptor.key == "x11:desktop-pointer")) {
            fail("a combined pointer that is not the desktop pointer, or the reverse", group.id());
        }
        std::set<Element> elements;
        for (std::uint16_t id : group.members) {
            // Members now equal the expected sets, so each id is in devices and the dereference
            // holds.
            const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; });
            const std::set<Element> own = elements_of(read(*device));
            elements.insert(own.begin(), own.end());
            const auto source = found.sources.find(id);
            if (source == found.sources.end() || source->second.group != group.id()) {
                fail("a member without its source record, or under another group", id);
            }
            ++sources;
        }
        // The set holds the union sorted and without duplicates, and the four-iterator equal also
        // compares lengths, so the descriptor must list exactly these elements in this order.
        if (!std::equal(elements.begin(), elements.end(), descriptor.elements.begin(), descriptor.elements.end())) {
            fail("a group lists other elements than its members have, or out of order", group.id());
        }
    }
    if (sources != found.sources.size()) {
        fail("a source record of a device no group holds");
    }
}

void check_samples(const X11Samples& out, const std::vector<ElementSample>& expected, unsigned detail) {
    if (out.count != expected.size()) {
        fail("an event gave another number of samples than the table", detail);
    }
    for (std::size_t i = 0; i < out.count; ++i) {
        const ElementSample& sample = out.samples[i];
        // Values are compared with ==, so they must match the table to the bit; detail is the
        // button number or the count of mask bits.
        if (sample.element != expected[i].element || sample.value != expected[i].value ||
            !std::isfinite(sample.value)) {
            fail("an event gave another sample than the table", detail);
        }
    }
}

std::vector<ElementSample> expected_button(const Reading& reading, bool press, std::uint32_t button, bool emulated) {
    // A mapped button gives one sample: 1 on press, 0 on release.
    if (const std::optional<std::uint16_t> index = button_index(button)) {
        return {{{ElementKind::button, *index, 0}, press ? 1.0f : 0.0f}};
    }
    // Wheel buttons 4 to 7 give a sample only on press; other unmapped buttons, such as 0 or 24,
    // give none.
    if (button < 4 || button > 7 || !press) {
        return {};
    }
    const bool vertical = button <= 5;
    // When the device has a scroll class in that direction, an emulated wheel press gives nothing,
    // as the scroll valuator's motion gives the sample; a non-emulated press still counts.
    if ((vertical ? reading.vertical : reading.horizontal).has_value() && emulated) {
        return {};
    }
    // Button 4 gives +1 and button 5 gives −1 on element 2; button 7 gives +1 and button 6 gives
    // −1 on element 3.
    return {{{ElementKind::relative, static_cast<std::uint16_t>(vertical ? 2 : 3), 0},
             button == 4 || button == 7 ? 1.0f : -1.0f}};
}

std::vector<ElementSample> expected_motion(const Reading& reading, const std::vector<std::uint32_t>& mask,
                                           const std::vector<xcb_input_fp3232_t>& values,
                                           const std::vector<xcb_input_fp3232_t>& raw_values) {
    std::vector<ElementSample> out;
    const auto add = [&](ElementKind kind, std::uint16_t index, double value) {
        // At most four samples are kept; later ones are dropped.
        if (out.size() < 4) {
            out.push_back({{kind, index, 0}, static_cast<float>(value)});
        }
    };
    std::size_t next = 0;
    // Bits are walked from the lowest number up, each set bit taking the next value and raw pair;
    // with fewer pairs than set bits, the higher bits give nothing.
    for (std::uint32_t number = 0; number < mask.size() * 32 && next < values.size() && next < raw_values.size();
         ++number) {
        if (((mask[number / 32] >> (number % 32)) & 1) == 0) {
            continue;
        }
        const double value = fixed_to_double(values[next]);
        const double raw = fixed_to_double(raw_values[next]);
        ++next;
        for (const auto& axis : {reading.x, reading.y}) {
            if (axis->number != number) {
                continue;
            }
            // Scaled over the class range and clamped: min 0, max 1920 and value 960 give 0.5, and
            // value 3000 gives 1. Relative axes give the raw value unchanged.
            if (axis->absolute) {
                add(ElementKind::absolute, axis->number,
                    std::clamp((value - axis->minimum) / (axis->maximum - axis->minimum), 0.0, 1.0));
            } else {
                add(ElementKind::relative, axis->number, raw);
            }
        }
        // The wheel sample is raw over the increment, negated for vertical: raw 30 with increment
        // 15 gives −2 on element 2, or 2 on element 3 when horizontal. A number that is also an
        // axis gives both samples.
        if (reading.vertical && reading.vertical->number == number) {
            add(ElementKind::relative, 2, -(raw / reading.vertical->increment));
        }
        if (reading.horizontal && reading.horizontal->number == number) {
            add(ElementKind::relative, 3, raw / reading.horizontal->increment);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const std::vector<X11PointerDevice> devices = device_list(data);
    std::set<std::string> open;
    for (const char* node : evdev_nodes) {
        // Each node is marked open with chance one in four, whether or not a device carries it.
        if (data.ConsumeIntegralInRange(0, 3) == 0) {
            open.insert(node);
        }
    }
    const X11Enumeration found = group_x11_pointers(devices, open, device_key);
    // Aborts on any mismatch, so the registration and lookups below rely on groups and sources
    // that passed these checks.
    check_groups(found, devices, open);

    InputRouter& router = shared_router();
    std::map<std::uint32_t, DeviceToken> tokens;
    std::map<std::uint32_t, std::string> group_keys;
    for (const auto& [key, group] : found.groups) {
        // Leads from a source's group id back to its key in found.groups, where the descriptor is.
        group_keys[group.id()] = key;
        // Throws, and so fails, when the router refuses a group.
        tokens[group.id()] =
            router.add_device(DeviceDescriptor(group.descriptor), group.initial.data(), group.initial.size());
    }

    std::vector<std::uint16_t> ids;
    for (const auto& [id, source] : found.sources) {
        ids.push_back(id);
    }
    // Events go only to devices with a source record, picked by the input until its bytes run out.
    while (!ids.empty() && data.remaining_bytes() > 0) {
        const std::uint16_t id = ids[data.ConsumeIntegralInRange<std::size_t>(0, ids.size() - 1)];
        const X11Source& source = found.sources.at(id);
        const Reading reading =
            read(*std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; }));
        X11Samples out;
        bool possible = true;
        if (data.ConsumeBool()) {
            const bool press = data.ConsumeBool();
            // Mostly buttons 1 to 30; one draw in eight is any 32-bit number.
            const std::uint32_t button = data.ConsumeIntegralInRange(0, 7) == 0
                                             ? data.ConsumeIntegral<std::uint32_t>()
                                             : data.ConsumeIntegralInRange<std::uint32_t>(1, 30);
            const bool emulated = data.ConsumeBool();
            // A server sends the buttons a device has, and emulates wheel buttons.
            possible = button <= reading.buttons || (button >= 4 && button <= 7);
            out = translate_x11_button(source, press, button, emulated);
            check_samples(out, expected_button(reading, press, button, emulated), button);
        } else {
            // Up to three mask words; half of them set only bits 0 to 3, where the valuators and
            // scroll classes lie, and the rest are arbitrary.
            std::vector<std::uint32_t> mask(data.ConsumeIntegralInRange<std::size_t>(0, 3));
            for (std::uint32_t& word : mask) {
                word = data.ConsumeBool() ? data.ConsumeIntegralInRange<std::uint32_t>(0, 15)
                                          : data.ConsumeIntegral<std::uint32_t>();
            }
            std::size_t set = 0;
            for (std::uint32_t word : mask) {
                set += static_cast<std::size_t>(std::popcount(word));
            }
            // A server sends a value and a raw value for each valuator set.
            const std::size_t given = data.ConsumeIntegralInRange(0, 7) == 0
                                          ? data.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(set, 64))
                                          : std::min<std::size_t>(set, 64);
            std::vector<xcb_input_fp3232_t> values(given);
            std::vector<xcb_input_fp3232_t> raw_values(given);
            for (std::size_t i = 0; i < given; ++i) {
                values[i] = fixed(data);
                raw_values[i] = fixed(data);
            }
            out = translate_x11_motion(source, mask, values, raw_values);
            check_samples(out, expected_motion(reading, mask, values, raw_values), static_cast<unsigned>(set));
        }
        if (out.count == 0) {
            continue;
        }
        // binary_search needs a sorted list, and check_groups showed this one is in std::set
        // order.
        const std::vector<Element>& listed = found.groups.at(group_keys.at(source.group)).descriptor.elements;
        bool described = true;
        bool within_limits = true;
        for (std::size_t i = 0; i < out.count; ++i) {
            described &= std::binary_search(listed.begin(), listed.end(), out.samples[i].element);
            within_limits &= is_valid_element_value(out.samples[i].element, out.samples[i].value);
        }
        // Only events a server could send must stay within the listed elements: with 3 buttons,
        // button 9 maps to index 4, which is unlisted, so possible is false and only the router's
        // refusal is checked.
        if (possible && !described) {
            fail("an event of the device named an element its group does not list", id);
        }
        // The router must take the batch exactly when every sample is listed and passes
        // is_valid_element_value; an arbitrary raw value can fail the second test.
        const bool accepted = router.submit_batch(tokens.at(source.group), out.samples.data(), out.count, next_ns());
        if (accepted != (described && within_limits)) {
            fail(accepted ? "the router took an event it should refuse" : "the router refused an event of the device",
                 id);
        }
    }

    for (const auto& [group, token] : tokens) {
        // Removing each token leaves the shared router without this input's devices.
        router.remove_device(token, next_ns());
    }
    return 0;
}
