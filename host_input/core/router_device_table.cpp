/*
 * Keeps element states and device records sorted for lookup. ElementTable sorts its entries once
 * by packed element and keeps a parallel keys_ vector of the same packed values. DeviceTable keeps
 * tokens_ and records_ as parallel arrays, sorted by token over the first count_ slots, and shifts
 * both on insert and erase. at() throws std::out_of_range wherever find() would give null.
 */
#include "host_input/core/router_device_table.hpp"

#include <stdexcept>

namespace orvane::host_input {

ElementTable::ElementTable(const std::vector<Element>& elements) {
    entries_.reserve(elements.size());
    for (const Element element : elements) {
        entries_.push_back({element, ElementState{}});
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return packed_element(a.element) < packed_element(b.element); });
    keys_.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        keys_.push_back(packed_element(entry.element));
    }
}

const ElementState& ElementTable::at(Element element) const {
    const ElementState* found = find(element);
    if (found == nullptr) {
        throw std::out_of_range("ElementTable::at");
    }
    return *found;
}

const DeviceRecord& DeviceTable::at(DeviceToken token) const {
    const DeviceRecord* found = find(token);
    if (found == nullptr) {
        throw std::out_of_range("DeviceTable::at");
    }
    return *found;
}

void DeviceTable::insert(DeviceRecord&& record) noexcept {
    const auto last = tokens_.begin() + static_cast<std::ptrdiff_t>(count_);
    // If an equal token is already present, it ends up after the new one.
    const auto at = static_cast<std::size_t>(std::lower_bound(tokens_.begin(), last, record.token) - tokens_.begin());
    // Both arrays shift one slot right from the insertion point, so count_ must be below their
    // size before the call.
    std::move_backward(tokens_.begin() + at, tokens_.begin() + count_, tokens_.begin() + count_ + 1);
    std::move_backward(records_.begin() + at, records_.begin() + count_, records_.begin() + count_ + 1);
    tokens_[at] = record.token;
    records_[at] = std::move(record);
    ++count_;
}

void DeviceTable::erase(DeviceToken token) noexcept {
    const DeviceRecord* found = find(token);
    if (found == nullptr) {
        return;
    }
    // The index comes from the record's place in records_, which shares its positions with
    // tokens_.
    const auto at = static_cast<std::size_t>(found - records_.data());
    std::move(tokens_.begin() + at + 1, tokens_.begin() + count_, tokens_.begin() + at);
    std::move(records_.begin() + at + 1, records_.begin() + count_, records_.begin() + at);
    --count_;
    records_[count_] = DeviceRecord{};  // frees what the last slot still held
}

}  // namespace orvane::host_input
