#pragma once
// What the MIDI provider's tests share: a MIDI device registered the way an
// endpoint registers, and the router's view of one device's values.

#include <chrono>
#include <cstddef>
#include <thread>
#include <map>
#include <vector>

#include "host_input/core/element.hpp"
#include "host_input/core/input_router.hpp"
#include "host_input/core/midi_decoder.hpp"

namespace orvane::host_input::test {

inline DeviceToken add_midi_device(InputRouter& router) {
    DeviceDescriptor descriptor;
    descriptor.backend = "midi1";
    descriptor.key = "midi1:0:4:Keys2:In";
    descriptor.name = "Keys: In";
    descriptor.kind = DeviceKind::midi;
    descriptor.elements = midi_element_list();
    return router.add_device(std::move(descriptor), nullptr, 0);
}

// The device's non-zero elements.
inline std::map<Element, float> values_of(const InputRouter& router, DeviceToken token) {
    std::vector<ElementSample> samples(8192);
    std::uint64_t total = 0;
    const std::size_t count = router.inspect(token, samples.data(), samples.size(), &total);
    std::map<Element, float> values;
    for (std::size_t i = 0; i < count; ++i) {
        values[samples[i].element] = samples[i].value;
    }
    return values;
}

// Polls until `done` holds; false if it did not within the limit.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orvane::host_input::test
