// Event intake must not touch the heap: this binary replaces the global
// allocation functions to count every allocation made while armed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "host_input/core/input_router.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/full_profile.hpp"
#include "tests/support/router_state.hpp"

namespace {

// Allocations are counted only while counting is true. Both are atomics, so allocations from any
// thread update them without a data race.
std::atomic<bool> counting{false};
std::atomic<std::uint64_t> allocations{0};

// Counts before allocating, so a failed allocation is counted too. Plain new passes alignment 0
// and goes to malloc. An over-aligned request goes to aligned_alloc, whose size must be a multiple
// of the alignment, so 10 bytes at alignment 64 round up to 64.
void* counted_alloc(std::size_t size, std::size_t alignment) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // A zero-byte request becomes one byte, so malloc is never asked for zero bytes, which it may
    // answer with null and make new throw.
    if (size == 0) {
        size = 1;
    }
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    return p;
}

// Kept out of line so the compiler does not pair an inlined free with new.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

// Every form of new goes through counted_alloc: the throwing forms turn a null into bad_alloc, and
// the nothrow forms return the null. Every delete goes to release, since free returns memory from
// both malloc and aligned_alloc.
void* operator new(std::size_t size) {
    if (void* p = counted_alloc(size, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted_alloc(size, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = counted_alloc(size, static_cast<std::size_t>(align)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = counted_alloc(size, static_cast<std::size_t>(align)))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return counted_alloc(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return counted_alloc(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

namespace orvane::host_input {
namespace {

using tessera::test_support::el;
using tessera::test_support::full_profile_pad;
using tessera::test_support::install_full_profile;
using tessera::test_support::make_pad;
using tessera::test_support::state_of;

TEST(RouterAllocation, CountingSeesAllocations) {
    counting = true;
    allocations = 0;
    // A heap vector of 100 ints makes two allocations, the vector and its buffer, proving the
    // counter is live so the zero counts below mean something. The delete runs after counting
    // stops.
    auto* probe = new std::vector<int>(100);
    counting = false;
    delete probe;
    EXPECT_EQ(allocations.load(), 2u);
}

TEST(RouterAllocation, EventIntakeAllocatesNothing) {
    InputRouter router;
    std::vector<DeviceToken> tokens;
    std::vector<Element> elements;
    for (int i = 0; i < 32; ++i) {
        elements.push_back(el(ElementKind::button, i));
        elements.push_back(el(ElementKind::axis, i));
        elements.push_back(el(ElementKind::relative, i));
    }
    // 64 devices, each with 96 elements: 32 buttons, 32 axes and 32 relatives, interleaved in that
    // order.
    for (int d = 0; d < 64; ++d) {
        auto descriptor = make_pad();
        descriptor.elements = elements;
        tokens.push_back(router.add_device(std::move(descriptor), nullptr, 0));
    }
    // A learning that nothing matches watches every event of the loop below.
    router.set_delivery_state(true, 0, true);
    const std::uint64_t ticket = router.begin_learning(tokens[0], 0, LearningTarget::absolute);
    std::vector<ElementSample> batch;
    for (int i = 0; i < 64; ++i) {
        // i % 3 == 1 picks the axes in the interleaved list, which get -0.5; buttons and relatives
        // get 1.
        batch.push_back({elements[static_cast<std::size_t>(i)], i % 3 == 1 ? -0.5f : 1.0f});
    }

    counting = true;
    allocations = 0;
    std::uint64_t applied = 0;
    // Each round has exactly two accepted calls, the first submit and the first batch, so 20000
    // rounds give 40000.
    for (std::uint64_t t = 1; t <= 20000; ++t) {
        const DeviceToken token = tokens[t % tokens.size()];
        applied += router.submit({token, elements[t % elements.size()], 1.0f, t}) ? 1 : 0;
        applied += router.submit({token, el(ElementKind::axis, 0), 2.0f, t}) ? 1 : 0;  // refused
        applied += router.submit_batch(token, batch.data(), batch.size(), t) ? 1 : 0;
        applied += router.submit({token, elements[0], 1.0f, t - 1}) ? 1 : 0;  // stale
        applied += router.submit_batch(token, batch.data(), 65, t) ? 1 : 0;   // refused
        router.advance(t);
    }
    // Polled while still counting, so the poll must not allocate either. The learning is still
    // listening because nothing matched.
    const LearningStatus learning = router.poll_learning(ticket, 20000);
    counting = false;
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_EQ(applied, 40000u);
    EXPECT_EQ(learning.state, LearningState::listening);
}

// A value every element of the full profile's pads takes, moving with `t`.
float value_for(Element element, std::uint64_t t) {
    switch (element.kind) {
        case ElementKind::button:
            return static_cast<float>(t / 3 % 2);
        case ElementKind::axis:
            return static_cast<float>(t % 21) / 10.0f - 1.0f;
        case ElementKind::absolute:
            return static_cast<float>(t % 11) / 10.0f;
        default:
            return static_cast<float>(t % 7) - 3.0f;
    }
}

TEST(RouterAllocation, EvaluatingAFullProfileAllocatesNothing) {
    InputRouter router;
    const std::vector<DeviceToken> tokens = install_full_profile(router, 64);
    const std::vector<Element> elements = full_profile_pad(0).elements;
    router.set_delivery_state(false, 1, false);
    std::uint64_t t = 1;
    // Warm up: every element of every device has moved once, the seats are
    // set, and the outputs have been read once since the last reset.
    for (const DeviceToken token : tokens) {
        for (const Element element : elements) {
            // ++t gives every sample a newer timestamp than the one before it.
            ASSERT_TRUE(router.submit({token, element, value_for(element, t), ++t}));
        }
    }
    router.rumble_outputs(t);

    counting = true;
    allocations = 0;
    std::uint64_t applied = 0;
    for (int round = 0; round < 20000; ++round) {
        ++t;
        // round * 5 % 8 is 0 exactly when round is a multiple of 8, and round % 4 is then 0. So
        // every eighth round goes to tokens[0], and the others go to round % 64.
        const DeviceToken token = tokens[(round * 5) % 8 == 0 ? round % 4 : round % tokens.size()];
        const Element element = elements[static_cast<std::size_t>(round * 7) % elements.size()];
        applied += router.submit({token, element, value_for(element, t), t}) ? 1 : 0;
        ElementSample batch[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const Element item = elements[(static_cast<std::size_t>(round) + i * 9) % elements.size()];
            batch[i] = {item, value_for(item, t + i)};
        }
        // An accepted batch counts 4. With one submit per round that makes 5 per round, 100000
        // over 20000 rounds, so every call must be accepted.
        applied += router.submit_batch(tokens[round % 4], batch, 4, t) ? 4 : 0;
        // Every 16th round moves time on by 1'000'000, writes one of four output seats, and reads
        // the rumble, force and menu-focus outputs, all while still counting.
        if (round % 16 == 0) {
            router.advance(t + 1'000'000);
            t += 1'000'000;
            detail::write_output_seat(router, static_cast<std::size_t>(round / 16 % 4),
                                      {static_cast<float>(round % 3) - 1.0f, 1.0f, 0.5f, 0});
            (void)router.rumble_outputs(t);
            (void)router.force_outputs(t);
            (void)router.menu_focus_token();
        }
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_EQ(applied, 100000u);

    // The profile was live, not idle: its states exist and its actions moved.
    const InputRouter::Impl& state = state_of(router);
    EXPECT_GT(state.binding_states.size(), 40u);
    EXPECT_EQ(state.aim_states.size(), 1u);
    EXPECT_EQ(state.position_states.size(), 1u);
    // The action ring ends full and has overflowed at least once, so overflow too happens without
    // allocating.
    EXPECT_EQ(state.action_ring_count, action_ring_size);
    EXPECT_GT(state.stats.action_ring_overflows, 0u);
}

}  // namespace
}  // namespace orvane::host_input
