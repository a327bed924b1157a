#pragma once
// Small device descriptions for the router's tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "host_input/core/element.hpp"

namespace orvane::host_input::test {

inline Element el(ElementKind kind, int index, int channel = 0) {
    return Element{kind, static_cast<std::uint16_t>(index), static_cast<std::uint8_t>(channel)};
}

inline DeviceDescriptor make_device(DeviceKind kind, std::initializer_list<Element> elements,
                                    std::string key = "test:device") {
    DeviceDescriptor d;
    d.backend = "test";
    d.key = std::move(key);
    d.name = "Test device";
    d.kind = kind;
    d.elements = elements;
    return d;
}

// A gamepad with two buttons, one axis and one relative element.
inline DeviceDescriptor make_pad() {
    return make_device(DeviceKind::gamepad, {el(ElementKind::button, 0), el(ElementKind::button, 1),
                                             el(ElementKind::axis, 0), el(ElementKind::relative, 0)});
}

}  // namespace orvane::host_input::test
