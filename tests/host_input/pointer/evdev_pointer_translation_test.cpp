/*
 * Checks how single kernel input events become element samples, and how the events up to each
 * SYN_REPORT become one batch. The parameterised cases run map_evdev_event on one event against a
 * fixed mouse capability set. The collection tests push event lists through translate, which
 * copies the pending samples of each finished report and clears the report before the next. A
 * batch's stamp comes from its events when the clock is monotonic, and from the read time
 * otherwise.
 */
#include "host_input/pointer/evdev_pointer_translation.hpp"

#include "host_input/core/clock.hpp"
#include "tests/host_input/pointer/pointer_expectations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::host_input::pointer {
namespace {

using namespace pointer::test;

// Builds a zeroed kernel event. The default stamp of 5 s 250000 µs only matters where a test
// doesn't check batch time.
input_event ev(std::uint16_t type, std::uint16_t code, std::int32_t value, long sec = 5, long usec = 250000) {
    input_event e{};
    e.input_event_sec = sec;
    e.input_event_usec = usec;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

input_event syn() { return ev(EV_SYN, SYN_REPORT, 0); }

// What one SYN_REPORT ended in.
struct Batch {
    std::vector<ElementSample> samples;
    // Nanoseconds. Stays 0 when no event in the report was mapped.
    std::uint64_t time = 0;
    // When set, the report was refused and the device must be registered again; samples and time
    // are then left empty.
    bool reregister = false;
};

// Feeds a plain array of kernel events through one report, as the reader does.
std::vector<Batch> translate(const EvdevPointerCapabilities& device, const std::vector<input_event>& events,
                             bool monotonic = true) {
    std::vector<Batch> batches;
    EvdevReport report;
    for (const input_event& event : events) {
        const EvdevReportStep step = collect_evdev_event(report, device, event, monotonic);
        if (step == EvdevReportStep::collecting) {
            continue;
        }
        Batch batch;
        batch.reregister = step == EvdevReportStep::reregister;
        if (!batch.reregister) {
            // Only the first count entries of pending belong to this report.
            batch.samples.assign(report.pending.begin(), report.pending.begin() + report.count);
            batch.time = report.batch_time;
        }
        batches.push_back(std::move(batch));
        // Clearing after every batch, refused ones included, is what lets the report after a
        // reregister start from nothing.
        report.clear();
    }
    return batches;
}

// Three buttons (bits 0–2), both motion axes and both wheels; the two flags choose whether each
// wheel reports in high-resolution units. The last two values of abs_x, 100 and 300, match
// PositionNormalised: (150 − 100) / (300 − 100) = 0.25, and 900 clamps to 1. abs_y has its second
// flag false and maps to 0.
EvdevPointerCapabilities mouse(bool wheel_hi_res, bool hwheel_hi_res) {
    EvdevPointerCapabilities d;
    d.buttons = 0b111;
    d.rel_x = d.rel_y = d.wheel = d.hwheel = true;
    d.wheel_hi_res = wheel_hi_res;
    d.hwheel_hi_res = hwheel_hi_res;
    d.abs_x = {true, true, 0, 100, 300};
    d.abs_y = {true, false, 0, 0, 0};
    return d;
}

struct MappingCase {
    const char* name;
    EvdevPointerCapabilities device;
    input_event event;
    std::vector<ElementSample> expected;  // empty: the event maps to nothing
};

class EvdevEventMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(EvdevEventMapping, GivesTheElementSampleOfAKernelEvent) {
    // At most one sample comes back, so the optional becomes a list of zero or one to compare with
    // expect_samples.
    const std::optional<ElementSample> mapped = map_evdev_event(GetParam().device, GetParam().event);
    std::vector<ElementSample> actual;
    if (mapped) {
        actual.push_back(*mapped);
    }
    expect_samples(actual, GetParam().expected);
}

// Key value 2 is the kernel's autorepeat. A high-resolution wheel reports 120 per notch, so 120 →
// 1.0, −60 → −0.5 and 30 → 0.25. Code 287 is BTN_LEFT + 15, the last button index, while BTN_TOUCH
// and KEY_A lie outside that range. A plain wheel code is dropped when its high-resolution code
// exists, so one notch isn't counted twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvdevEventMapping,
    ::testing::Values(
        MappingCase{"LeftButtonDown", mouse(false, false), ev(EV_KEY, BTN_LEFT, 1), {at(button(0), 1)}},
        MappingCase{"LastButtonUp", mouse(false, false), ev(EV_KEY, 287, 0), {at(button(15), 0)}},
        MappingCase{"AnyOtherPressValueIsDown", mouse(false, false), ev(EV_KEY, BTN_RIGHT, 5), {at(button(1), 1)}},
        MappingCase{"KeyRepeatDropped", mouse(false, false), ev(EV_KEY, BTN_LEFT, 2), {}},
        MappingCase{"TouchIsNoButton", mouse(false, false), ev(EV_KEY, BTN_TOUCH, 1), {}},
        MappingCase{"KeyboardKeyIsNoButton", mouse(false, false), ev(EV_KEY, KEY_A, 1), {}},
        MappingCase{"MotionIsRaw", mouse(false, false), ev(EV_REL, REL_Y, -7), {at(relative(1), -7)}},
        MappingCase{
            "HighResolutionWheelStep", mouse(true, false), ev(EV_REL, REL_WHEEL_HI_RES, 120), {at(relative(2), 1.0f)}},
        MappingCase{"HighResolutionWheelHalfStepBack",
                    mouse(true, false),
                    ev(EV_REL, REL_WHEEL_HI_RES, -60),
                    {at(relative(2), -0.5f)}},
        MappingCase{"PlainWheelIgnoredBesideHighResolution", mouse(true, false), ev(EV_REL, REL_WHEEL, 1), {}},
        MappingCase{
            "PlainWheelWithoutHighResolution", mouse(false, false), ev(EV_REL, REL_WHEEL, -1), {at(relative(2), -1)}},
        MappingCase{
            "HighResolutionWheelOnAPlainMouseIgnored", mouse(false, false), ev(EV_REL, REL_WHEEL_HI_RES, 120), {}},
        MappingCase{"HighResolutionHorizontalWheel",
                    mouse(false, true),
                    ev(EV_REL, REL_HWHEEL_HI_RES, 30),
                    {at(relative(3), 0.25f)}},
        MappingCase{
            "PlainHorizontalWheelIgnoredBesideHighResolution", mouse(false, true), ev(EV_REL, REL_HWHEEL, 1), {}},
        MappingCase{"PlainHorizontalWheel", mouse(false, false), ev(EV_REL, REL_HWHEEL, 2), {at(relative(3), 2)}},
        MappingCase{"OtherRelativeCode", mouse(false, false), ev(EV_REL, REL_DIAL, 1), {}},
        MappingCase{"PositionNormalised", mouse(false, false), ev(EV_ABS, ABS_X, 150), {at(absolute(0), 0.25f)}},
        MappingCase{"PositionClampedAtTheTop", mouse(false, false), ev(EV_ABS, ABS_X, 900), {at(absolute(0), 1)}},
        MappingCase{"PositionWithoutRangeIsZero", mouse(false, false), ev(EV_ABS, ABS_Y, 40), {at(absolute(1), 0)}},
        MappingCase{"OtherAbsoluteCode", mouse(false, false), ev(EV_ABS, ABS_PRESSURE, 40), {}},
        MappingCase{"ScanCodeIgnored", mouse(false, false), ev(EV_MSC, MSC_SCAN, 589825), {}}),
    CaseName{});

// The MSC_SCAN at 1.1 s maps to nothing, so REL_X stamps the first batch: 1 s + 200000 µs =
// 1'200'000'000 ns.
TEST(EvdevReportCollection, OneReportIsOneBatchStampedWithItsFirstMappedEvent) {
    const std::vector<Batch> batches =
        translate(mouse(false, false), {ev(EV_MSC, MSC_SCAN, 1, 1, 100000), ev(EV_REL, REL_X, 5, 1, 200000),
                                        ev(EV_REL, REL_Y, -3, 1, 300000), syn(), ev(EV_KEY, BTN_LEFT, 1, 2, 0), syn()});
    ASSERT_EQ(batches.size(), 2u);
    expect_samples(batches[0].samples, {at(relative(0), 5), at(relative(1), -3)});
    EXPECT_EQ(batches[0].time, 1'200'000'000u);
    expect_samples(batches[1].samples, {at(button(0), 1)});
    EXPECT_EQ(batches[1].time, 2'000'000'000u);
}

// The event's own 1 s stamp is ignored; the batch must carry a monotonic_now_ns reading taken
// between the two readings around translate.
TEST(EvdevReportCollection, WithoutTheMonotonicEventClockABatchCarriesItsReadTime) {
    const std::uint64_t before = monotonic_now_ns();
    const std::vector<Batch> batches =
        translate(mouse(false, false), {ev(EV_REL, REL_X, 1, 1, 0), syn()}, /*monotonic=*/false);
    const std::uint64_t after = monotonic_now_ns();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_GE(batches[0].time, before);
    EXPECT_LE(batches[0].time, after);
}

// The plain wheel is dropped beside high resolution and the scan code never maps. The report still
// ends as a normal batch, not a reregister.
TEST(EvdevReportCollection, AReportWithNothingMappedIsAnEmptyBatch) {
    const std::vector<Batch> batches =
        translate(mouse(true, false), {ev(EV_MSC, MSC_SCAN, 1), ev(EV_REL, REL_WHEEL, 1), syn()});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE(batches[0].reregister);
    EXPECT_TRUE(batches[0].samples.empty());
    EXPECT_EQ(batches[0].time, 0u);
}

// With values i + 1, the last of 64 accepted samples is 64. The 65-sample report comes back only
// as a reregister.
TEST(EvdevReportCollection, SixtyFourSamplesFitOneReportButSixtyFiveAskForAFreshRegistration) {
    std::vector<input_event> events;
    for (int i = 0; i < 64; ++i) {
        events.push_back(ev(EV_REL, REL_X, i + 1));
    }
    events.push_back(syn());
    for (int i = 0; i < 65; ++i) {
        events.push_back(ev(EV_REL, REL_Y, i + 1));
    }
    events.push_back(syn());
    events.push_back(ev(EV_REL, REL_X, 9));
    events.push_back(syn());

    const std::vector<Batch> batches = translate(mouse(false, false), events);
    ASSERT_EQ(batches.size(), 3u);
    ASSERT_EQ(batches[0].samples.size(), 64u);
    EXPECT_EQ(batches[0].samples.back().value, 64.0f);
    EXPECT_TRUE(batches[1].reregister);
    // The report after a refused one starts afresh.
    EXPECT_FALSE(batches[2].reregister);
    expect_samples(batches[2].samples, {at(relative(0), 9)});
}

}  // namespace
}  // namespace orvane::host_input::pointer
