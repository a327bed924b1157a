// The udev lookup of a sound card, on a umockdev testbed of three cards: two
// on USB (one whose serial udev knows, one whose serial only its USB device
// shows) and one on PCI without any.

#include "host_input/midi/sound_card_identity.hpp"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <string>

namespace orvane::host_input::midi_detail {
namespace {

class SoundCardLookup : public testing::Test {
protected:
    void SetUp() override {
        testbed = umockdev_testbed_new();
        // Only meaningful once a testbed exists.
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, TESSERA_FIXTURES_DIR "/midi/sound-cards.umockdev", &error))
            << (error != nullptr ? error->message : "");
    }

    void TearDown() override {
        if (testbed != nullptr) {
            g_object_unref(testbed);
        }
    }

    UMockdevTestbed* testbed = nullptr;
};

struct CardCase {
    int card;
    std::string serial;
    std::string udev_path;
    std::string sysfs_path;
};

TEST_F(SoundCardLookup, ReadsSerialUdevPathAndSysfsPath) {
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1";
    const CardCase cases[] = {
        {1, "KN2-0042", "pci-0000:00:14.0-usb-0:2:1.0", usb + "/1-2/1-2:1.0/sound/card1"},
        {2, "KS-49-7", "pci-0000:00:14.0-usb-0:3:1.0", usb + "/1-3/1-3:1.0/sound/card2"},
        {0, "", "pci-0000:00:1f.3", "/sys/devices/pci0000:00/0000:00:1f.3/sound/card0"},
        {7, "", "", ""},
        {-1, "", "", ""},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE("card " + std::to_string(c.card));
        const SoundCardIdentity identity = read_sound_card_identity(c.card);
        EXPECT_EQ(identity.serial, c.serial);
        EXPECT_EQ(identity.udev_path, c.udev_path);
        EXPECT_EQ(identity.sysfs_path, c.sysfs_path);
    }
}

}  // namespace
}  // namespace orvane::host_input::midi_detail
