// Event intake of a router holding 64 devices in an open session, against the
// least any intake could do: one mutex and an ordered-map find-and-store of
// one float per element; and the same intake while a title's profile that
// uses every kind of evaluation has the input. Prints router/baseline time
// ratios after the runs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_input/core/input_action.hpp"
#include "host_input/core/input_profile.hpp"
#include "host_input/core/input_router.hpp"
#include "tests/support/full_profile.hpp"

namespace {

using namespace orvane::host_input;

constexpr int device_count = 64;
constexpr int buttons_per_device = 16;
constexpr int axes_per_device = 16;
constexpr std::size_t batch_size = 4;
constexpr std::size_t pattern_size = 4096;

std::vector<Element> device_elements() {
    std::vector<Element> elements;
    for (int i = 0; i < buttons_per_device; ++i) {
        elements.push_back({ElementKind::button, static_cast<std::uint16_t>(i), 0});
    }
    for (int i = 0; i < axes_per_device; ++i) {
        elements.push_back({ElementKind::axis, static_cast<std::uint16_t>(i), 0});
    }
    return elements;
}

float value_for(Element element, std::size_t i) {
    return element.kind == ElementKind::button ? static_cast<float>(i & 1)
                                               : static_cast<float>(i % 200) / 100.0f - 1.0f;
}

// The same spread of devices and elements for router and baseline; the
// timestamp is filled in per call.
std::vector<InputEvent> event_pattern(const std::vector<DeviceToken>& tokens) {
    const auto elements = device_elements();
    std::vector<InputEvent> events;
    for (std::size_t i = 0; i < pattern_size; ++i) {
        const Element element = elements[(i * 7) % elements.size()];
        events.push_back({tokens[(i * 13) % tokens.size()], element, value_for(element, i), 0});
    }
    return events;
}

// What a controller session runs with: the fixed profile without roles, the
// category's actions, and input captured for the setup menu.
void open_like_a_session(InputRouter& router) {
    std::vector<InputAction> actions{{"service", InputActionKind::button}, {"test", InputActionKind::button}};
    for (int player = 1; player <= 4; ++player) {
        for (const char* control : {"coin", "start", "up", "down", "left", "right", "button1", "button2"}) {
            actions.push_back({"p" + std::to_string(player) + "-" + control, InputActionKind::button});
        }
    }
    InputProfile profile;
    profile.id = "shared_controller";
    router.install_profile(std::move(profile), std::move(actions));
    router.set_delivery_state(true, 0, true);
}

struct RouterSetup {
    InputRouter router;
    std::vector<DeviceToken> tokens;

    RouterSetup() {
        open_like_a_session(router);
        for (int d = 0; d < device_count; ++d) {
            DeviceDescriptor descriptor;
            descriptor.backend = "sdl3";
            descriptor.key = "guid:bench" + std::to_string(d);
            descriptor.name = "Benchmark pad";
            descriptor.kind = DeviceKind::gamepad;
            descriptor.elements = device_elements();
            tokens.push_back(router.add_device(std::move(descriptor), nullptr, 0));
        }
    }
};

// A title's session: the full profile installed over 64 pads whose first 32
// elements are the other cases' elements, and the game holding the input.
struct FullProfileSetup {
    InputRouter router;
    std::vector<DeviceToken> tokens;

    FullProfileSetup() {
        tokens = tessera::test_support::install_full_profile(router, device_count);
        router.set_delivery_state(false, 0, false);
    }
};

struct Baseline {
    std::mutex mutex;
    std::map<std::pair<DeviceToken, Element>, float> values;
    std::vector<DeviceToken> tokens;

    Baseline() {
        for (int d = 0; d < device_count; ++d) {
            tokens.push_back(static_cast<DeviceToken>(d + 1));
            for (const Element element : device_elements()) {
                values.emplace(std::pair{tokens.back(), element}, 0.0f);
            }
        }
    }

    bool store(DeviceToken token, Element element, float value) {
        const auto found = values.find({token, element});
        if (found == values.end()) {
            return false;
        }
        found->second = value;
        return true;
    }
};

template <typename Setup>
void submit_events(benchmark::State& state) {
    Setup setup;
    const auto events = event_pattern(setup.tokens);
    std::uint64_t now = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        InputEvent event = events[i++ % pattern_size];
        event.timestamp = ++now;
        benchmark::DoNotOptimize(setup.router.submit(event));
    }
    if (setup.router.stats().accepted != now) {
        state.SkipWithError("router refused a benchmark event");
    }
    state.SetItemsProcessed(state.iterations());
}

void router_submit(benchmark::State& state) { submit_events<RouterSetup>(state); }

void router_submit_full_profile(benchmark::State& state) { submit_events<FullProfileSetup>(state); }

void baseline_submit(benchmark::State& state) {
    Baseline baseline;
    const auto events = event_pattern(baseline.tokens);
    std::size_t i = 0;
    for (auto _ : state) {
        const InputEvent& event = events[i++ % pattern_size];
        std::lock_guard lock(baseline.mutex);
        benchmark::DoNotOptimize(baseline.store(event.device, event.element, event.value));
    }
    state.SetItemsProcessed(state.iterations());
}

// A batch is consecutive pattern elements aimed at one device, as a pointer
// or a hat reports several elements at once.
void router_submit_batch(benchmark::State& state) {
    RouterSetup setup;
    const auto events = event_pattern(setup.tokens);
    std::vector<ElementSample> samples;
    for (const InputEvent& event : events) {
        samples.push_back({event.element, event.value});
    }
    std::uint64_t now = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t at = (i++ * batch_size) % pattern_size;
        benchmark::DoNotOptimize(setup.router.submit_batch(events[at].device, &samples[at], batch_size, ++now));
    }
    if (setup.router.stats().rejected != 0) {
        state.SkipWithError("router refused a benchmark batch");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch_size));
}

void baseline_submit_batch(benchmark::State& state) {
    Baseline baseline;
    const auto events = event_pattern(baseline.tokens);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t at = (i++ * batch_size) % pattern_size;
        std::lock_guard lock(baseline.mutex);
        bool stored = true;
        for (std::size_t k = 0; k < batch_size; ++k) {
            stored &= baseline.store(events[at].device, events[at + k].element, events[at + k].value);
        }
        benchmark::DoNotOptimize(stored);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch_size));
}

BENCHMARK(router_submit);
BENCHMARK(router_submit_full_profile);
BENCHMARK(baseline_submit);
BENCHMARK(router_submit_batch);
BENCHMARK(baseline_submit_batch);

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // With --benchmark_repetitions the medians are compared, as the machine
    // may be busy with other work.
    void print_ratio(const std::string& router, const std::string& baseline) const {
        const auto r = find(router);
        const auto b = find(baseline);
        if (r == times_.end() || b == times_.end() || b->second <= 0.0) {
            return;
        }
        std::printf("ratio %s / %s = %.2f\n", router.c_str(), baseline.c_str(), r->second / b->second);
    }

private:
    std::map<std::string, double>::const_iterator find(const std::string& name) const {
        const auto median = times_.find(name + "_median");
        return median != times_.end() ? median : times_.find(name);
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("router_submit", "baseline_submit");
    reporter.print_ratio("router_submit_full_profile", "baseline_submit");
    reporter.print_ratio("router_submit_batch", "baseline_submit_batch");
    benchmark::Shutdown();
    return 0;
}
