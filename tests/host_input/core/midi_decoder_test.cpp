/*
 * Checks decode_midi_message and midi_element_list against fixed tables. Each decode row gives raw
 * bytes and the element, value and all-notes-off flag expected back, and every decoded value must
 * also pass is_valid_element_value. Each refused row must yield an empty optional. The element
 * list is checked for its size, its channel-by-channel order, having no duplicates, and passing a
 * MIDI descriptor's validate. SCOPED_TRACE tags every row with its name, so a failure names its
 * case.
 */
#include "host_input/core/midi_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "host_input/core/element.hpp"
#include "tests/support/elements.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;

// One accepted message. The last argument of el follows the status byte's low nibble, so 0x9F
// gives channel 15 and 0xE9 gives 9.
struct DecodeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Element element;
    float value;
    bool all_notes_off;
};

TEST(MidiDecoder, TurnsEachChannelVoiceMessageIntoItsElementAndValue) {
    // Pitch bend joins the two data bytes, low byte first, into a 14-bit number centred on 8192.
    // So 0x7F,0x3F is 8191 and gives -1/8192, and 0x01,0x40 is 8193 and gives 1/8191. The lower
    // side divides by 8192 and the upper side by 8191, so both ends land exactly on -1 and 1. Only
    // controllers 120 and 123 raise all_notes_off; 121 does not.
    const DecodeCase cases[] = {
        {"note on at full velocity", {0x90, 60, 127}, el(ElementKind::midi_note, 60, 0), 1.0f, false},
        {"note on at velocity 0 is a release", {0x9F, 60, 0}, el(ElementKind::midi_note, 60, 15), 0.0f, false},
        {"note on at velocity 64", {0x91, 0, 64}, el(ElementKind::midi_note, 0, 1), 64.0f / 127.0f, false},
        {"note off ignores its velocity", {0x80, 60, 64}, el(ElementKind::midi_note, 60, 0), 0.0f, false},
        {"polyphonic pressure", {0xA5, 127, 1}, el(ElementKind::midi_poly_pressure, 127, 5), 1.0f / 127.0f, false},
        {"control change", {0xB0, 7, 100}, el(ElementKind::midi_control_change, 7, 0), 100.0f / 127.0f, false},
        {"all notes off", {0xB3, 123, 0}, el(ElementKind::midi_control_change, 123, 3), 0.0f, true},
        {"all sound off", {0xBE, 120, 127}, el(ElementKind::midi_control_change, 120, 14), 1.0f, true},
        {"controller 121 is no release", {0xB0, 121, 0}, el(ElementKind::midi_control_change, 121, 0), 0.0f, false},
        {"channel pressure", {0xD2, 100}, el(ElementKind::midi_channel_pressure, 0, 2), 100.0f / 127.0f, false},
        {"pitch bend fully down", {0xE0, 0x00, 0x00}, el(ElementKind::midi_pitch_bend, 0, 0), -1.0f, false},
        {"pitch bend centred", {0xE0, 0x00, 0x40}, el(ElementKind::midi_pitch_bend, 0, 0), 0.0f, false},
        {"pitch bend fully up", {0xE9, 0x7F, 0x7F}, el(ElementKind::midi_pitch_bend, 0, 9), 1.0f, false},
        {"pitch bend one step down",
         {0xE0, 0x7F, 0x3F},
         el(ElementKind::midi_pitch_bend, 0, 0),
         -1.0f / 8192.0f,
         false},
        {"pitch bend one step up", {0xE0, 0x01, 0x40}, el(ElementKind::midi_pitch_bend, 0, 0), 1.0f / 8191.0f, false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode_midi_message(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->element, c.element);
        // Compared exactly, with no tolerance, so the decoder must produce these very quotients.
        EXPECT_EQ(decoded->value, c.value);
        EXPECT_EQ(decoded->all_notes_off, c.all_notes_off);
        EXPECT_TRUE(is_valid_element_value(decoded->element, decoded->value));
    }
}

struct RefusedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// Refused: any length other than the one each status needs (three bytes for note on, two for
// channel pressure), data bytes with the top bit set, program change, system messages, and a first
// byte that is not a status.
TEST(MidiDecoder, RefusesWhatItCannotMap) {
    const RefusedCase cases[] = {
        {"empty", {}},
        {"program change", {0xC0, 5}},
        {"note on cut short", {0x90, 60}},
        {"note on with a fourth byte", {0x90, 60, 1, 2}},
        {"channel pressure with a third byte", {0xD2, 100, 0}},
        {"channel pressure alone", {0xD2}},
        {"first data byte with its top bit set", {0x90, 0x80, 1}},
        {"second data byte with its top bit set", {0xB0, 7, 0x80}},
        {"pressure byte with its top bit set", {0xD0, 0x80}},
        {"timing clock", {0xF8}},
        {"system exclusive", {0xF0, 0x7E, 0xF7}},
        {"song position", {0xF2, 1, 2}},
        {"running status", {0x3C, 0x40}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_midi_message(c.bytes.data(), c.bytes.size()).has_value());
    }
    // A null pointer with a nonzero length must also come back empty.
    EXPECT_FALSE(decode_midi_message(nullptr, 3).has_value());
}

TEST(MidiElementList, ListsEveryChannelInTurnAndPassesTheDescriptorCheck) {
    const std::vector<Element> elements = midi_element_list();
    // 6176 is 16 channels of 386 elements: 128 notes, 128 controllers, 128 poly pressures, one
    // pitch bend and one channel pressure. So channel 1 starts at index 386, and index 6175 is
    // channel 15's channel pressure.
    ASSERT_EQ(elements.size(), 6176u);
    EXPECT_EQ(elements[0], el(ElementKind::midi_note, 0, 0));
    EXPECT_EQ(elements[127], el(ElementKind::midi_note, 127, 0));
    EXPECT_EQ(elements[128], el(ElementKind::midi_control_change, 0, 0));
    EXPECT_EQ(elements[256], el(ElementKind::midi_poly_pressure, 0, 0));
    EXPECT_EQ(elements[384], el(ElementKind::midi_pitch_bend, 0, 0));
    EXPECT_EQ(elements[385], el(ElementKind::midi_channel_pressure, 0, 0));
    EXPECT_EQ(elements[386], el(ElementKind::midi_note, 0, 1));
    EXPECT_EQ(elements[6175], el(ElementKind::midi_channel_pressure, 0, 15));
    EXPECT_EQ(std::set<Element>(elements.begin(), elements.end()).size(), elements.size());

    DeviceDescriptor descriptor;
    descriptor.backend = "midi1";
    descriptor.key = "midi1:0:0:0:";
    descriptor.name = "Keys";
    descriptor.kind = DeviceKind::midi;
    descriptor.elements = elements;
    EXPECT_NO_THROW(descriptor.validate());
}

}  // namespace
}  // namespace orvane::host_input
