/*
 * Implements the text rules for identities and device text. Identity names allow only lower-case
 * letters, digits, '_', '-' and '.'. Printable text rejects only control bytes.
 * printable_device_text turns any device text into text those rules accept.
 */
#include "host_input/core/identity_text.hpp"

#include "host_input/core/element.hpp"

#include <algorithm>

namespace orvane::host_input {

namespace {

bool is_identity_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

bool is_control_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool is_identity_name(std::string_view text) {
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), is_identity_char);
}

bool is_printable_text(std::string_view text, std::size_t max_bytes) {
    return !text.empty() && text.size() <= max_bytes && std::none_of(text.begin(), text.end(), is_control_byte);
}

std::string printable_device_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes) {
        // For example, max_bytes 4 on "ab" followed by a 3-byte character in bytes 2 to 4 moves
        // end back from 4 to 2, which keeps "ab".
        std::size_t end = max_bytes;
        // Back over the continuation bytes (10xxxxxx) of a character cut in two.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text = text.substr(0, end);
    }
    std::string out(text);
    std::replace_if(out.begin(), out.end(), is_control_byte, ' ');
    return out;
}

std::string printable_device_name(std::string_view name, std::string_view fallback) {
    std::string printable = printable_device_text(name, max_device_name_bytes);
    // Only an empty result falls back; a name made only of control bytes becomes spaces, so it
    // does not fall back.
    return printable.empty() ? std::string(fallback) : printable;
}

}  // namespace orvane::host_input
