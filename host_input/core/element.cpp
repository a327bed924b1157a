#include "element.hpp"

#include <cmath>
#include <set>
#include <stdexcept>
#include <string_view>

namespace orvane::host_input {

namespace {

bool is_backend_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// Control bytes would corrupt the catalogue's text; UTF-8 (0x80 and above) passes.
bool is_printable_text(std::string_view text, std::size_t max_bytes) {
    if (text.empty() || text.size() > max_bytes) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

bool is_valid_backend(std::string_view backend) {
    if (backend.empty() || backend.size() > 64) {
        return false;
    }
    for (const char c : backend) {
        if (!is_backend_char(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_valid_element(Element element) {
    const auto kind = static_cast<std::uint8_t>(element.kind);
    if (kind > 11 || element.channel > 15) {
        return false;
    }
    switch (element.kind) {
        case ElementKind::midi_note:
        case ElementKind::midi_control_change:
        case ElementKind::midi_poly_pressure:
            return element.index <= 127;
        case ElementKind::midi_pitch_bend:
        case ElementKind::midi_channel_pressure:
            return element.index == 0;
        default:
            return element.channel == 0 && element.index <= 4095;
    }
}

bool is_valid_element_value(Element element, float value) {
    if (!is_valid_element(element) || !std::isfinite(value)) {
        return false;
    }
    switch (element.kind) {
        case ElementKind::key:
        case ElementKind::button:
        case ElementKind::coordinate_flag:
        case ElementKind::hat:
            return value == 0.0f || value == 1.0f;
        case ElementKind::axis:
        case ElementKind::midi_pitch_bend:
            return value >= -1.0f && value <= 1.0f;
        case ElementKind::relative:
            return std::fabs(value) <= 1000000.0f;
        case ElementKind::absolute:
        case ElementKind::midi_note:
        case ElementKind::midi_control_change:
        case ElementKind::midi_poly_pressure:
        case ElementKind::midi_channel_pressure:
            return value >= 0.0f && value <= 1.0f;
    }
    return false;
}

void DeviceDescriptor::validate() const {
    if (!is_valid_backend(backend) || !is_printable_text(key, 1024) || !is_printable_text(name, 256)) {
        throw std::invalid_argument("Invalid device identity");
    }
    if (static_cast<std::uint8_t>(kind) > 5) {
        throw std::invalid_argument("Invalid device kind");
    }
    if (elements.empty() || elements.size() > 8192) {
        throw std::invalid_argument("Invalid device element count");
    }
    std::set<Element> seen;
    for (const Element& element : elements) {
        if (!is_valid_element(element) || !seen.insert(element).second) {
            throw std::invalid_argument("Invalid or duplicate device element");
        }
    }
}

}  // namespace orvane::host_input
