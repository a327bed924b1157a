#include "element.hpp"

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
