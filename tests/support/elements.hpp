#pragma once
// Elements named by kind, index and channel, and small device descriptions to
// register with a router.

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host_input/core/element.hpp"

namespace tessera::test_support {

// The kind may be a raw number, for kinds the rules must refuse.
template <typename Kind>
requires std::same_as<Kind, orvane::host_input::ElementKind> || std::integral<Kind> orvane::host_input::Element el(
    Kind kind, int index, int channel = 0) {
    return orvane::host_input::Element{static_cast<orvane::host_input::ElementKind>(kind),
                                       static_cast<std::uint16_t>(index), static_cast<std::uint8_t>(channel)};
}

inline orvane::host_input::DeviceDescriptor make_device(orvane::host_input::DeviceKind kind,
                                                        std::vector<orvane::host_input::Element> elements,
                                                        std::string key = "test:device", std::string backend = "test",
                                                        std::string name = "Test device") {
    orvane::host_input::DeviceDescriptor d;
    d.backend = std::move(backend);
    d.key = std::move(key);
    d.name = std::move(name);
    d.kind = kind;
    d.elements = std::move(elements);
    return d;
}

// A gamepad with two buttons, one axis and one relative element.
inline orvane::host_input::DeviceDescriptor make_pad() {
    using orvane::host_input::ElementKind;
    return make_device(orvane::host_input::DeviceKind::gamepad,
                       {el(ElementKind::button, 0), el(ElementKind::button, 1), el(ElementKind::axis, 0),
                        el(ElementKind::relative, 0)});
}

}  // namespace tessera::test_support
