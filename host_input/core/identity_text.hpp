#pragma once
// The text rules shared by device descriptors and input profiles.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::host_input {

// A backend, profile id, role or action name: 1 to 64 of a-z, 0-9, "_", "-", ".".
bool is_identity_name(std::string_view text);

// A device key, device name or selector: 1 to max_bytes bytes, none of them a
// control byte (below 0x20, or 0x7F), which would corrupt the catalogue's
// text; UTF-8 (0x80 and above) passes.
bool is_printable_text(std::string_view text, std::size_t max_bytes);

// What a device calls itself (its name, or an identity built from what it
// reports), made into text a descriptor takes: control bytes become spaces
// and a longer text is cut to max_bytes at a UTF-8 character boundary. A
// device may carry any name, and one the router refused would keep it out
// for good, or end its provider's thread.
std::string printable_device_text(std::string_view text, std::size_t max_bytes);
// A device's name made printable as above within the descriptor's name
// limit, or `fallback` when nothing of it is left.
std::string printable_device_name(std::string_view name, std::string_view fallback);

}  // namespace orvane::host_input
