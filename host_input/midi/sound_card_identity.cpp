/*
 * Looks up one ALSA card in udev by its sysname "cardN" in the sound subsystem and copies its
 * sysfs path, ID_PATH and short serial. When the short serial is empty, it falls back to the
 * parent USB device's "serial" attribute. Any failing step returns what was filled so far.
 */
#include "host_input/midi/sound_card_identity.hpp"

#include <libudev.h>

#include <memory>

namespace orvane::host_input::midi_detail {

namespace {

struct UdevUnref {
    void operator()(udev* context) const { udev_unref(context); }
};
struct UdevDeviceUnref {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

// Building a std::string from a null pointer is undefined, so a missing udev value becomes an
// empty string.
std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

SoundCardIdentity read_sound_card_identity(int card) {
    SoundCardIdentity identity;
    // A negative card number returns all-empty fields without opening udev.
    if (card < 0) {
        return identity;
    }
    // The custom deleters unreference the context and the device on every return path.
    const std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) {
        return identity;
    }
    // Card 1 becomes "card1".
    const std::string sysname = "card" + std::to_string(card);
    const std::unique_ptr<udev_device, UdevDeviceUnref> device(
        udev_device_new_from_subsystem_sysname(context.get(), "sound", sysname.c_str()));
    if (!device) {
        return identity;
    }
    identity.sysfs_path = text_or_empty(udev_device_get_syspath(device.get()));
    identity.udev_path = text_or_empty(udev_device_get_property_value(device.get(), "ID_PATH"));
    identity.serial = text_or_empty(udev_device_get_property_value(device.get(), "ID_SERIAL_SHORT"));
    if (identity.serial.empty()) {
        // Borrowed from the card's device; not unreferenced here.
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device")) {
            identity.serial = text_or_empty(udev_device_get_sysattr_value(usb, "serial"));
        }
    }
    return identity;
}

}  // namespace orvane::host_input::midi_detail
