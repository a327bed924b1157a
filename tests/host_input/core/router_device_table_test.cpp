// The registry's flat tables against the ordered maps whose behaviour they
// keep: the same lookups, the same iteration order, and every state staying
// with its own key while records and entries move.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_input/core/router_device_table.hpp"
#include "tests/support/elements.hpp"

namespace orvane::host_input {
namespace {

using tessera::test_support::el;

// A record whose one element carries a mark, so a record that was separated
// from its token shows.
DeviceRecord marked_record(DeviceToken token, float mark) {
    // DeviceRecord carries its own token, so a record that got separated from its key would still
    // show the wrong mark.
    DeviceRecord record;
    record.token = token;
    record.elements = ElementTable({el(ElementKind::axis, 0)});
    // The table is built from elements alone, so the mark is written afterwards through the
    // pointer that find returns into the table.
    record.elements.find(el(ElementKind::axis, 0))->value = mark;
    return record;
}

// Uses at, which throws out_of_range when the axis is missing, so a record that lost its elements
// fails loudly instead of reading garbage.
float mark_of(const DeviceRecord& record) { return record.elements.at(el(ElementKind::axis, 0)).value; }

// Checks a DeviceTable against the map in four ways: size, empty and full (full meaning the map
// holds max_devices tokens), walking order with each record's mark, and lookup of every key.
void expect_same(const DeviceTable& table, const std::map<DeviceToken, float>& model,
                 const std::vector<DeviceToken>& absent) {
    // ASSERT so that a size mismatch stops here, before the walk compares vectors of different
    // lengths.
    ASSERT_EQ(table.size(), model.size());
    EXPECT_EQ(table.empty(), model.empty());
    EXPECT_EQ(table.full(), model.size() == max_devices);
    std::vector<std::pair<DeviceToken, float>> walked;
    for (const DeviceRecord& record : table) {
        walked.emplace_back(record.token, mark_of(record));
    }
    // A std::map iterates in ascending key order, so the table's own walk must also come out
    // sorted by token, each with the mark it was inserted with.
    EXPECT_EQ(walked, (std::vector<std::pair<DeviceToken, float>>(model.begin(), model.end())));
    for (const auto& [token, mark] : model) {
        const DeviceRecord* found = table.find(token);
        ASSERT_NE(found, nullptr) << token;
        EXPECT_EQ(found->token, token);
        EXPECT_EQ(mark_of(*found), mark);
    }
    for (const DeviceToken token : absent) {
        // A probe such as token or token + 1 may be a live key; only the ones the map lacks must
        // come back null.
        if (!model.contains(token)) {
            EXPECT_EQ(table.find(token), nullptr) << token;
        }
    }
}

struct RegistryScript {
    const char* what;
    // Issue order means strictly rising tokens, as from next++ below.
    bool tokens_in_order;  // as the router issues them; otherwise any order
    unsigned seed;
};

void PrintTo(const RegistryScript& script, std::ostream* out) { *out << script.what; }

class DeviceTableScript : public testing::TestWithParam<RegistryScript> {};

TEST_P(DeviceTableScript, FollowsAnOrderedMapThroughRegistrationsAndRemovals) {
    const RegistryScript& script = GetParam();
    // A fixed seed per script makes every failing step reproducible.
    std::mt19937 random(script.seed);
    DeviceTable table;
    std::map<DeviceToken, float> model;
    std::vector<DeviceToken> seen;
    // Neither script ever registers token 0 or the largest token, so both are always absent probes
    // and at(0) must throw at the end.
    DeviceToken next = 1;
    for (int step = 0; step < 2000; ++step) {
        // Fill up more often than not, so the table also runs full.
        const bool add = !table.full() && (model.empty() || random() % 5 < 3);
        DeviceToken token = 0;
        if (add) {
            // Any-order tokens are drawn from 1 to 500 and can repeat. A repeat skips the step
            // entirely, including the comparison, since the map cannot hold duplicates.
            token = script.tokens_in_order ? next++ : 1 + random() % 500;
            if (model.contains(token)) {
                continue;
            }
            const float mark = static_cast<float>(step);
            table.insert(marked_record(token, mark));
            model.emplace(token, mark);
            seen.push_back(token);
        } else {
            // Mostly a registered device, sometimes one that is gone or never was.
            token = seen.empty() ? 0 : seen[random() % seen.size()];
            // Three times in four a live token is picked by its position in the map; otherwise the
            // token from seen stands, which may already be erased.
            if (random() % 4 != 0 && !model.empty()) {
                token = std::next(model.begin(), static_cast<long>(random() % model.size()))->first;
            }
            // Erasing a token that is absent must leave the table unchanged, as map::erase does.
            table.erase(token);
            model.erase(token);
        }
        const std::vector<DeviceToken> probes{0, token, token + 1, std::numeric_limits<DeviceToken>::max()};
        expect_same(table, model, probes);
        // Stops at the first step where the two disagree and names the script and step, because
        // later steps would only repeat the failure.
        ASSERT_FALSE(HasFailure()) << script.what << ", step " << step;
    }
    // Token 0 was never registered, so at must throw like map::at.
    EXPECT_THROW(table.at(0), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DeviceTableScript,
                         testing::Values(RegistryScript{"tokens in issue order", true, 7},
                                         RegistryScript{"tokens in any order", false, 11}),
                         [](const auto& info) { return info.param.tokens_in_order ? "InOrder" : "AnyOrder"; });

// Builds the largest device case: keys 0 to 4095, then notes 0 to 127 on each of 16 channels.
std::vector<Element> every_key_and_midi_note() {
    std::vector<Element> elements;
    for (int i = 0; i < 4096; ++i) {
        elements.push_back(el(ElementKind::key, i));
    }
    for (int channel = 0; channel < 16; ++channel) {
        for (int note = 0; note < 128; ++note) {
            elements.push_back(el(ElementKind::midi_note, note, channel));
        }
    }
    return elements;  // 8192, the most a device may have
}

struct ElementCase {
    const char* what;
    std::vector<Element> elements;  // in the provider's order
};

void PrintTo(const ElementCase& c, std::ostream* out) { *out << c.what; }

class ElementTableCase : public testing::TestWithParam<ElementCase> {};

TEST_P(ElementTableCase, FindsEveryElementsOwnStateAndWalksInElementOrder) {
    std::vector<Element> elements = GetParam().elements;
    // Shuffled with a fixed seed so the table cannot rely on the provider's order; its walk must
    // still follow Element ordering.
    std::shuffle(elements.begin(), elements.end(), std::mt19937(3));
    ElementTable table(elements);
    ASSERT_EQ(table.size(), elements.size());

    std::map<Element, float> model;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        ElementState* state = table.find(elements[i]);
        ASSERT_NE(state, nullptr);
        // Each state gets a distinct nonzero value i + 1, so two elements sharing or swapping a
        // state would show in the walk.
        state->value = static_cast<float>(i + 1);
        model.emplace(elements[i], state->value);
    }
    std::vector<std::pair<Element, float>> walked;
    // The walk must match std::map<Element, float>, that is, ascending by Element's operator<,
    // with each value still on its own element.
    for (const auto& [element, state] : table) {
        walked.emplace_back(element, state.value);
    }
    EXPECT_EQ(walked, (std::vector<std::pair<Element, float>>(model.begin(), model.end())));

    // The neighbours of every element in each field, and the ends of the order.
    std::vector<Element> probes{el(0, 0), el(11, 4095, 15), el(255, 65535, 255)};
    for (const Element e : elements) {
        const auto kind = static_cast<int>(e.kind);
        for (const int d : {-1, 1}) {
            probes.push_back(el(kind + d, e.index, e.channel));
            probes.push_back(el(kind, e.index + d, e.channel));
            probes.push_back(el(kind, e.index, e.channel + d));
        }
    }
    for (const Element probe : probes) {
        // contains must agree with the map for every probe, including the many neighbours that are
        // themselves elements of the table.
        EXPECT_EQ(table.contains(probe), model.contains(probe))
            << int(probe.kind) << "/" << probe.index << "/" << int(probe.channel);
        if (!model.contains(probe)) {
            EXPECT_THROW(table.at(probe), std::out_of_range);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ElementTableCase,
    testing::Values(ElementCase{"none", {}}, ElementCase{"one", {el(ElementKind::button, 0)}},
                    ElementCase{"pad",
                                {el(ElementKind::button, 0), el(ElementKind::button, 1), el(ElementKind::axis, 0),
                                 el(ElementKind::axis, 1), el(ElementKind::relative, 0), el(ElementKind::hat, 3)}},
                    ElementCase{"midi channels",
                                {el(ElementKind::midi_note, 60, 0), el(ElementKind::midi_note, 60, 1),
                                 el(ElementKind::midi_note, 60, 15), el(ElementKind::midi_note, 61, 0),
                                 el(ElementKind::midi_pitch_bend, 0, 9), el(ElementKind::midi_control_change, 7, 9),
                                 el(ElementKind::midi_channel_pressure, 0, 2)}},
                    ElementCase{"largest", every_key_and_midi_note()}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so the spaces in
        // the case names are replaced.
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace orvane::host_input
