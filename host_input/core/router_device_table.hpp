#pragma once
// The router's registry: its devices by token and each device's elements with
// their state, both kept sorted in flat arrays. Every event looks up one
// device and one element, so a lookup is a binary search over a small array
// of keys rather than a walk through tree nodes; iteration is in token order
// and in element order (kind, index, channel).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "host_input/core/element.hpp"

namespace orvane::host_input {

inline constexpr std::size_t max_devices = 64;

struct ElementState {
    float value = 0.0f;
    bool valid = false;
    double relative_total = 0.0;  // relative elements only, kept within +-1e12
    std::uint64_t last_change_ns = 0;
    float learn_baseline = 0.0f;
    // The last press of a MIDI note or pointer button, so a short tap stays visible.
    float peak = 0.0f;
    std::uint64_t peak_ns = 0;
};

// The element order (kind, index, channel) as one unsigned integer.
inline std::uint32_t packed_element(Element e) {
    return static_cast<std::uint32_t>(e.kind) << 24 | static_cast<std::uint32_t>(e.index) << 8 | e.channel;
}

// One device's elements and their state. The set of elements is fixed when
// the table is built, which is what lets it stay a sorted array.
class ElementTable {
public:
    struct Entry {
        Element element;
        ElementState state;
    };

    ElementTable() = default;
    // The elements must be distinct, as those of a validated descriptor are.
    explicit ElementTable(const std::vector<Element>& elements);

    ElementState* find(Element element) { return const_cast<ElementState*>(std::as_const(*this).find(element)); }
    const ElementState* find(Element element) const {
        const std::uint32_t key = packed_element(element);
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
        return at != keys_.end() && *at == key ? &entries_[static_cast<std::size_t>(at - keys_.begin())].state
                                               : nullptr;
    }
    bool contains(Element element) const { return find(element) != nullptr; }
    // Throws std::out_of_range for an element the table does not hold.
    ElementState& at(Element element) { return const_cast<ElementState&>(std::as_const(*this).at(element)); }
    const ElementState& at(Element element) const;
    std::size_t size() const { return entries_.size(); }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<std::uint32_t> keys_;  // packed_element of entries_[i]
    std::vector<Entry> entries_;
};

struct DeviceRecord {
    DeviceToken token = 0;
    ElementTable elements;
    // Whether the installed profile evaluates anything of this device, so
    // the events of other devices skip that work.
    bool has_bindings = false;
    bool has_aims_or_positions = false;
    DeviceDescriptor descriptor;  // as registered, never changed afterwards
};

// The registered devices, at most max_devices, in ascending token order. The
// records live in the table itself, so registering and removing a device
// under the router mutex moves records but never allocates.
class DeviceTable {
public:
    DeviceRecord* find(DeviceToken token) { return const_cast<DeviceRecord*>(std::as_const(*this).find(token)); }
    const DeviceRecord* find(DeviceToken token) const {
        const auto last = tokens_.begin() + static_cast<std::ptrdiff_t>(count_);
        const auto at = std::lower_bound(tokens_.begin(), last, token);
        return at != last && *at == token ? &records_[static_cast<std::size_t>(at - tokens_.begin())] : nullptr;
    }
    // Throws std::out_of_range for a token the table does not hold.
    DeviceRecord& at(DeviceToken token) { return const_cast<DeviceRecord&>(std::as_const(*this).at(token)); }
    const DeviceRecord& at(DeviceToken token) const;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == max_devices; }

    // The table must not be full, and must not hold the record's token yet.
    void insert(DeviceRecord&& record) noexcept;
    // An unknown token erases nothing.
    void erase(DeviceToken token) noexcept;

    auto begin() { return records_.begin(); }
    auto end() { return records_.begin() + static_cast<std::ptrdiff_t>(count_); }
    auto begin() const { return records_.begin(); }
    auto end() const { return records_.begin() + static_cast<std::ptrdiff_t>(count_); }

private:
    std::size_t count_ = 0;
    std::array<DeviceToken, max_devices> tokens_{};  // records_[i].token, searched on every event
    std::array<DeviceRecord, max_devices> records_;
};

static_assert(std::is_nothrow_move_assignable_v<DeviceRecord>, "the table moves records under the router mutex");

}  // namespace orvane::host_input
