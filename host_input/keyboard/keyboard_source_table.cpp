/*
 * Registers keyboards with the router and forwards their key changes. It goes through table_,
 * which maps a source id to a router device token. on_key filters each event, submits it, traces
 * it and then counts it.
 */
#include "host_input/keyboard/keyboard_source_table.hpp"

#include "host_input/core/clock.hpp"
#include "host_input/core/trace.hpp"
#include "host_input/keyboard/key_table.hpp"
#include "host_input/keyboard/keyboard_description.hpp"

#include <vector>

namespace orvane::host_input::keyboard {

namespace {

// The usage of the F9 row in key_rows.
constexpr std::uint16_t usage_f9 = 66;

// I, J, K, L and the four arrows: every change of these is traced raw.
bool is_traced_raw(std::uint16_t usage) { return (usage >= 12 && usage <= 15) || (usage >= 79 && usage <= 82); }

}  // namespace

void SourceTable::add(std::uint64_t source, const std::string& identity, const std::string& name,
                      const ElementSample* initial, std::size_t count) {
    // A source that is already registered is ignored; it is not registered twice.
    if (table_.token(source)) {
        return;
    }
    std::vector<Element> elements;
    elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        elements.push_back(initial[i].element);
    }
    table_.add(source, keyboard_descriptor(identity, name, std::move(elements)), initial, count);
}

void SourceTable::remove(std::uint64_t source) { table_.remove(source); }

void SourceTable::remove_all() { table_.remove_all(); }

// Unknown usages and unregistered sources return before any counting, so neither shows in
// key_events or rejected.
void SourceTable::on_key(std::uint64_t source, std::uint16_t usage, bool down, std::uint64_t timestamp) {
    if (!is_key_table_usage(usage)) {
        return;
    }
    const std::optional<DeviceToken> token = table_.token(source);
    if (!token) {
        return;
    }
    // A timestamp of 0 is replaced by the current monotonic time.
    const bool accepted =
        table_.router().submit(InputEvent{*token, Element{ElementKind::key, usage, 0}, down ? 1.0f : 0.0f,
                                          timestamp != 0 ? timestamp : monotonic_now_ns()});
    // Raw lines are written whether or not the router accepted the event. The F9 marker is written
    // only for an accepted press.
    if (is_traced_raw(usage)) {
        sd1_input_trace("raw source=%llu device=%llu hid=%u down=%u accepted=%u",
                        static_cast<unsigned long long>(source), static_cast<unsigned long long>(*token),
                        static_cast<unsigned>(usage), down ? 1u : 0u, accepted ? 1u : 0u);
    } else if (usage == usage_f9 && down && accepted) {
        sd1_input_trace("marker source=%llu device=%llu key=F9", static_cast<unsigned long long>(source),
                        static_cast<unsigned long long>(*token));
    }
    // Counts every submitted event; rejected counts those the router refused.
    table_.with_status([&](KeyboardProviderStatus& status) {
        ++status.key_events;
        if (!accepted) {
            ++status.rejected;
        }
    });
}

}  // namespace orvane::host_input::keyboard
