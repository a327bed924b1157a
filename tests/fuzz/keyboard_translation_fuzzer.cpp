// Key events of both keyboard sources. The first byte picks the source.
//
// evdev (even first byte): a keyboard's key capabilities and states, then its
// kernel events. Layout after the first byte: a count n, n little-endian
// 16-bit entries (a key code 0 to 767, bit 15 set when the key is down), then
// 8-byte events (type u16, code u16, value s32, little-endian). The keyboard
// registers with one sample per table key it reports, down where any of its
// codes is down; every press or release of a key it reports reaches the
// router as an accepted change, autorepeat and other events give nothing.
//
// X11 (odd first byte): a server keyboard map built from the rest, turned
// into the keycode of every table key, which is held against a model of the
// key-name-then-keysym rule; then raw key events translated with the
// inverted table and handed to a keyboard registered with every table key.

#include <fuzzer/FuzzedDataProvider.h>

#include <linux/input.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "host_input/keyboard/key_table.hpp"
#include "host_input/keyboard/keyboard_description.hpp"
#include "host_input/keyboard/keyboard_source_table.hpp"
#include "host_input/keyboard/keyboard_translation.hpp"
#include "host_input/keyboard/x11_key_map.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using namespace orvane::host_input;
using namespace orvane::host_input::keyboard;
using namespace tessera::fuzz;

[[noreturn]] void fail(const char* what, unsigned detail = 0) {
    std::fprintf(stderr, "keyboard translation: %s (%u)\n", what, detail);
    std::abort();
}

// A key reaches the router when its source is registered and the change is
// taken: the status counts each change, and each refusal.
void expect_taken(SourceTable& sources, std::uint64_t source, const KeyChange& change, std::uint64_t at,
                  unsigned detail) {
    const KeyboardProviderStatus before = sources.status();
    sources.on_key(source, change.usage, change.down, at);
    const KeyboardProviderStatus after = sources.status();
    if (after.key_events != before.key_events + 1 || after.rejected != before.rejected) {
        fail("the router did not take a key of the keyboard", detail);
    }
}

void fuzz_evdev(std::span<const std::uint8_t> bytes) {
    EvdevKeyState state;
    std::size_t at = 0;
    const std::size_t entries = bytes.empty() ? 0 : bytes[at++];
    for (std::size_t i = 0; i < entries && at + 2 <= bytes.size(); ++i, at += 2) {
        const std::uint16_t entry = read_u16(&bytes[at]);
        const std::size_t code = (entry & 0x7FFF) % evdev_key_codes;
        state.reported.set(code);
        state.down.set(code, (entry & 0x8000) != 0);
    }

    const std::vector<ElementSample> samples = evdev_key_samples(state);
    if (samples.empty() != !is_keyboard(state.reported)) {
        fail("a keyboard without samples, or samples of a device that is no keyboard");
    }
    // The model: every reported code's table usage, down when any such code is.
    std::map<std::uint16_t, bool> expected;
    for (std::size_t code = 0; code < evdev_key_codes; ++code) {
        const std::uint16_t usage = evdev_key_to_hid(static_cast<std::uint32_t>(code));
        if (state.reported[code] && usage != 0) {
            expected[usage] = expected[usage] || state.down[code];
        }
    }
    if (samples.size() != expected.size()) {
        fail("samples are not one per reported table key", static_cast<unsigned>(samples.size()));
    }
    auto next = expected.begin();
    for (const ElementSample& sample : samples) {
        if (sample.element != Element{ElementKind::key, next->first, 0} ||
            sample.value != (next->second ? 1.0f : 0.0f)) {
            fail("a sample out of usage order, or with the wrong state", sample.element.index);
        }
        ++next;
    }
    if (samples.empty()) {
        return;
    }

    SourceTable sources(shared_router());
    constexpr std::uint64_t source = 7;
    sources.add(source, "linux:0001:0001:Fuzz keyboard", "Fuzz keyboard", samples.data(), samples.size());
    if (sources.registered() != 1) {
        fail("the keyboard was not registered");
    }
    for (; at + 8 <= bytes.size(); at += 8) {
        const std::uint16_t type = read_u16(&bytes[at]);
        const std::uint16_t code = read_u16(&bytes[at + 2]);
        const std::int32_t value = read_s32(&bytes[at + 4]);
        const std::optional<KeyChange> change = evdev_key_change(type, code, value);
        const bool transition = type == EV_KEY && value != 2;
        if (is_evdev_key_transition(type, value) != transition) {
            fail("a key transition misjudged", code);
        }
        const std::uint16_t usage = evdev_key_to_hid(code);
        if (change.has_value() != (transition && usage != 0)) {
            fail(change ? "a change from an event that is no key press or release" : "a table key press was lost",
                 code);
        }
        if (!change) {
            continue;
        }
        if (change->usage != usage || !is_key_table_usage(change->usage) || change->down != (value != 0)) {
            fail("a change of another key, or the wrong way", code);
        }
        if (code < evdev_key_codes && state.reported[code]) {
            expect_taken(sources, source, *change, next_ns(), code);
        }
    }
    sources.remove_all();
}

std::uint16_t table_usage(FuzzedDataProvider& data) {
    return key_table()[data.ConsumeIntegralInRange<std::size_t>(0, key_count - 1)].usage;
}

// Key names a map may carry: every table key's usual one, some variants the
// comparison must tell apart, and none.
std::string key_name(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return {};
        case 1: {
            // A C string, as xkbcommon gives it.
            const std::string name = data.ConsumeRandomLengthString(6);
            return name.substr(0, name.find('\0'));
        }
        case 2: {
            std::string name = expected_xkb_key_name(table_usage(data));
            name.push_back(static_cast<char>(data.ConsumeIntegralInRange('0', 'Z')));
            return name;
        }
        default:
            return expected_xkb_key_name(table_usage(data));
    }
}

std::uint32_t keysym(FuzzedDataProvider& data) {
    if (data.ConsumeIntegralInRange(0, 3) == 0) {
        return data.ConsumeIntegral<std::uint32_t>();
    }
    return key_table()[data.ConsumeIntegralInRange<std::size_t>(0, key_count - 1)].keysym;
}

// A map as either reader copies it: one key per keycode from the smallest to
// the largest, each with layouts x levels keysym slots.
X11KeyMap key_map(FuzzedDataProvider& data) {
    X11KeyMap map;
    map.min_keycode = data.ConsumeIntegralInRange<std::uint8_t>(8, 255);
    map.max_keycode = data.ConsumeIntegralInRange<std::uint8_t>(map.min_keycode, 255);
    map.keys.resize(static_cast<std::size_t>(map.max_keycode - map.min_keycode) + 1);
    // Now and then a map whose keys may have thousands of slots, around the bound.
    const bool wide = data.ConsumeIntegralInRange(0, 7) == 0;
    for (X11Key& key : map.keys) {
        if (data.remaining_bytes() == 0) {
            break;
        }
        key.layouts = data.ConsumeIntegralInRange<std::uint32_t>(0, 4);
        key.levels = wide && data.ConsumeBool() ? data.ConsumeIntegralInRange<std::uint32_t>(0, 2100)
                                                : data.ConsumeIntegralInRange<std::uint32_t>(0, 4);
        key.keysyms.assign(static_cast<std::size_t>(key.layouts) * key.levels, 0);
        if (!key.keysyms.empty()) {
            for (int n = data.ConsumeIntegralInRange(0, 6); n > 0; --n) {
                key.keysyms[data.ConsumeIntegralInRange<std::size_t>(0, key.keysyms.size() - 1)] = keysym(data);
            }
        }
        key.name = key_name(data);
    }
    return map;
}

// The rule written out: the first keycode of a keysym counts, slot by slot
// (earlier layouts and levels first), keycode by keycode within a slot; a key
// carrying the table key's name, compared as four bytes padded with zeros,
// wins over the keysym.
std::optional<UsageKeycodes> model_keycodes(const X11KeyMap& map) {
    std::uint64_t slots = 0;
    for (const X11Key& key : map.keys) {
        slots = std::max<std::uint64_t>(slots, std::uint64_t{key.layouts} * key.levels);
    }
    if (slots > 4096) {
        return std::nullopt;
    }
    std::map<std::uint32_t, unsigned> first_keycode;
    for (std::uint64_t slot = 0; slot < slots; ++slot) {
        for (unsigned keycode = map.min_keycode; keycode <= map.max_keycode; ++keycode) {
            const X11Key& key = map.keys[keycode - map.min_keycode];
            if (slot < key.keysyms.size() && key.keysyms[slot] != 0 && !first_keycode.contains(key.keysyms[slot])) {
                first_keycode[key.keysyms[slot]] = keycode;
            }
        }
    }
    const auto padded = [](const std::string& name) {
        std::array<char, 4> four{};
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 4), four.begin());
        return four;
    };
    UsageKeycodes out{};
    for (const KeyDefinition& row : key_table()) {
        if (const auto found = first_keycode.find(row.keysym); found != first_keycode.end()) {
            out[row.usage] = static_cast<std::uint8_t>(found->second);
        }
        const std::array<char, 4> expected = padded(expected_xkb_key_name(row.usage));
        for (unsigned keycode = map.min_keycode; keycode <= map.max_keycode; ++keycode) {
            const std::string& name = map.keys[keycode - map.min_keycode].name;
            if (!name.empty() && padded(name) == expected) {
                out[row.usage] = static_cast<std::uint8_t>(keycode);
                break;
            }
        }
    }
    return out;
}

void fuzz_x11(FuzzedDataProvider& data) {
    const X11KeyMap map = key_map(data);
    const std::optional<UsageKeycodes> expected = model_keycodes(map);
    UsageKeycodes keycodes{};
    try {
        keycodes = usage_keycodes(map);
    } catch (const std::runtime_error& error) {
        if (expected || std::string(error.what()) != "XKB map exceeds input bounds") {
            fail("a map within bounds refused, or refused with another text");
        }
        return;
    }
    if (!expected) {
        fail("a map out of bounds taken");
    }
    for (std::size_t usage = 0; usage < keycodes.size(); ++usage) {
        if (keycodes[usage] != (*expected)[usage]) {
            std::fprintf(stderr, "usage %zu: keycode %u, by the rule %u\n", usage, unsigned{keycodes[usage]},
                         unsigned{(*expected)[usage]});
            fail("a table key got another keycode than the rule gives");
        }
    }

    // The inverse names, for each keycode, the highest usage that has it.
    const KeycodeUsages usages = keycode_usages(keycodes);
    for (std::size_t keycode = 0; keycode < usages.size(); ++keycode) {
        std::uint8_t highest = 0;
        for (std::size_t usage = 1; usage < keycodes.size(); ++usage) {
            if (keycodes[usage] == keycode && keycode != 0) {
                highest = static_cast<std::uint8_t>(usage);
            }
        }
        if (usages[keycode] != highest) {
            fail("the inverted table names another usage", static_cast<unsigned>(keycode));
        }
    }

    SourceTable sources(shared_router());
    constexpr std::uint64_t source = (std::uint64_t{1} << 63) | 9;
    sources.add(source, "x11:Fuzz keyboard", "Fuzz keyboard", nullptr, 0);
    while (data.remaining_bytes() > 0) {
        const bool press = data.ConsumeBool();
        const std::uint32_t keycode =
            data.ConsumeIntegralInRange(0, 7) == 0
                ? data.ConsumeIntegral<std::uint32_t>()
                : data.ConsumeIntegralInRange<std::uint32_t>(map.min_keycode, map.max_keycode);
        const std::uint32_t flags = data.ConsumeBool() ? data.ConsumeIntegral<std::uint32_t>() : 0;
        const std::optional<KeyChange> change = x11_key_change(press, keycode, flags, usages);
        const bool repeat = (flags & (1u << 16)) != 0;
        const std::uint8_t usage = keycode <= 255 ? usages[keycode] : 0;
        if (change.has_value() != (!repeat && usage != 0)) {
            fail(change ? "a change from a repeat or an unmapped keycode" : "a mapped key press was lost", keycode);
        }
        if (!change) {
            continue;
        }
        if (change->usage != usage || change->down != press) {
            fail("a change of another key, or the wrong way", keycode);
        }
        expect_taken(sources, source, *change, next_ns(), keycode);
    }
    sources.remove_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((bytes[0] & 1) == 0) {
        fuzz_evdev({bytes + 1, size - 1});
    } else {
        FuzzedDataProvider data(bytes + 1, size - 1);
        fuzz_x11(data);
    }
    return 0;
}
