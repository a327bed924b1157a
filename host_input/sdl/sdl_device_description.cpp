/*
 * Turns the capabilities read from an SDL device into a router descriptor and one initial sample
 * per element. Identity text is made printable so the router will accept it. Elements go in a
 * fixed order (buttons, axes, four per hat, two per ball) through `ElementList`, which keeps
 * `descriptor.elements` and `initial` the same length and throws once an index passes 8191 or 8192
 * elements exist.
 */
#include "host_input/sdl/sdl_device_description.hpp"

#include "host_input/core/identity_text.hpp"
#include "host_input/sdl/sdl_compat.hpp"
#include "host_input/sdl/sdl_elements.hpp"

#include <stdexcept>

namespace orvane::host_input {

namespace {

constexpr int max_element_index = 8191;
constexpr std::size_t max_elements = 8192;

class ElementList {
public:
    explicit ElementList(SdlDeviceDescription& out) : out_(out) {}

    // index is checked before the element is built, as its 16-bit field
    // could otherwise wrap.
    template <typename MakeElement>
    void append(int index, MakeElement make, float initial) {
        // Example: a device with 2048 hats reaches index 8192 on its last hat and throws. A throw
        // ends the description, and the device is not added.
        if (index > max_element_index || out_.descriptor.elements.size() >= max_elements) {
            throw std::runtime_error("SDL element capacity exceeded");
        }
        const Element element = make();
        // Each element and its initial sample are pushed together, so both lists share one index.
        out_.descriptor.elements.push_back(element);
        out_.initial.push_back(ElementSample{element, initial});
    }

private:
    SdlDeviceDescription& out_;
};

}  // namespace

// Example: guid "abc" with no serial gives "guid:abc"; with serial "7" it gives
// "guid:abc|serial:7".
std::string sdl_device_key(std::string_view guid, std::string_view serial) {
    std::string key = "guid:";
    key += guid;
    if (!serial.empty()) {
        key += "|serial:";
        key += serial;
    }
    return key;
}

// Any type without its own name, the standard one included, reports as "standard".
std::string sdl_reported_type(int gamepad_type) {
    switch (gamepad_type) {
        case SDL_GAMEPAD_TYPE_XBOX360:
            return "xbox360";
        case SDL_GAMEPAD_TYPE_XBOXONE:
            return "xboxone";
        case SDL_GAMEPAD_TYPE_PS3:
            return "ps3";
        case SDL_GAMEPAD_TYPE_PS4:
            return "ps4";
        case SDL_GAMEPAD_TYPE_PS5:
            return "ps5";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
            return "switchpro";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
            return "joyconleft";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
            return "joyconright";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
            return "joyconpair";
        case SDL_GAMEPAD_TYPE_GAMECUBE:
            return "gamecube";
        default:
            return "standard";
    }
}

SdlDeviceDescription describe_sdl_device(const SdlDeviceCapabilities& device) {
    SdlDeviceDescription out;
    DeviceDescriptor& d = out.descriptor;
    d.backend = "sdl3";
    d.kind = device.gamepad ? DeviceKind::gamepad : DeviceKind::joystick;
    if (device.gamepad) {
        // A plain joystick leaves the reported type unset.
        d.reported_type = sdl_reported_type(device.gamepad_type);
    }
    // A name or serial the router refuses would keep the controller out for good.
    d.name = printable_device_name(device.name.value_or(""), "Unnamed controller");
    d.vendor = device.vendor;
    d.product = device.product;
    // The key is made printable and cut to `max_device_key_bytes` after the guid and serial are
    // joined.
    d.key = printable_device_text(sdl_device_key(device.guid, device.serial), max_device_key_bytes);
    d.rumble = device.rumble;
    d.pointer_domain = PointerDomain::none;

    ElementList list(out);
    for (const SdlButtonReading& b : device.buttons) {
        list.append(
            b.index, [&] { return sdl_button_element(b.index); }, b.pressed ? 1.0f : 0.0f);
    }
    for (const SdlAxisReading& a : device.axes) {
        list.append(
            a.index, [&] { return sdl_axis_element(a.index); }, normalize_axis(a.value));
    }
    for (std::size_t h = 0; h < device.hats.size(); ++h) {
        const int hat = static_cast<int>(h);
        for (int direction = 0; direction < 4; ++direction) {
            // Each hat takes four consecutive indexes: hat 2, direction 3 is index 11. Its initial
            // value comes from the hat's current bits.
            list.append(
                4 * hat + direction, [&] { return sdl_hat_element(hat, direction); },
                hat_direction_value(device.hats[h], direction));
        }
    }
    for (int ball = 0; ball < device.balls; ++ball) {
        for (int coordinate = 0; coordinate < 2; ++coordinate) {
            // Ball coordinates take indexes 2·ball and 2·ball+1 and start at 0.
            list.append(
                2 * ball + coordinate, [&] { return sdl_ball_element(ball, coordinate); }, 0.0f);
        }
    }
    // A description with no elements makes `add_device` drop the device without registering it.
    return out;
}

}  // namespace orvane::host_input
