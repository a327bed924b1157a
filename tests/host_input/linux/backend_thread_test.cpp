// The desktop providers' thread loop over a backend that records its steps:
// the order of a cycle, the exit path, a rescan asked for, a stop that does
// not wait for the poll's time-out, and which nodes a cycle's reads drop
// under each backend's rule; and the X11 step with each provider's kind of
// failure.

#include "host_input/linux/backend_thread.hpp"

#include "host_input/linux/evdev_node.hpp"
#include "host_input/linux/source_token_table.hpp"
#include "host_input/linux/unique_fd.hpp"
#include "host_input/linux/xinput_connection.hpp"
#include "tests/support/elements.hpp"
#include "tests/support/named_cases.hpp"
#include "tests/support/pump_until.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvane::host_input::detail {
namespace {

using tessera::test_support::CaseName;
using tessera::test_support::el;
using tessera::test_support::make_device;
using tessera::test_support::wait_until;
using testing::ElementsAre;

struct Status {
    bool running = true;
    std::string message;
    std::uint64_t devices_added = 0;
    std::uint64_t devices_removed = 0;
};

// An open node with no libevdev handle: in these tests, a pipe's read end.
struct BareNode {
    EvdevNode node;
};

constexpr XInputTexts unused_texts{"", "", "", "", "", nullptr, "", "", ""};
constexpr const char* node_path = "/dev/input/event0";

// Records every step the loop takes; never connects to X11 and opens no node
// of its own. A node given in its setup is held, and registered, before the
// start.
template <int PollTimeoutMs, bool RescansEvdevFirst, bool DropsHungUpNodes = false>
class RecordingBackend {
public:
    static constexpr int poll_timeout_ms = PollTimeoutMs;
    static constexpr bool rescans_evdev_first = RescansEvdevFirst;
    static constexpr bool drops_hung_up_nodes = DropsHungUpNodes;

    struct Setup {
        bool fail_rescan = false;      // every evdev rescan throws
        bool ask_rescan_once = false;  // the first read asks for a rescan
        bool one_source = false;       // a source registered before the start
        bool fail_reads = false;       // every read of the node fails
        UniqueFd node{};               // held at node_path when open
    };

    explicit RecordingBackend(Setup setup = {})
        : fail_rescan(setup.fail_rescan), ask_rescan_once(setup.ask_rescan_once), fail_reads(setup.fail_reads) {
        if (setup.one_source) {
            sources.add(1, make_device(DeviceKind::keyboard, {el(ElementKind::key, 4)}, "linux:one"), nullptr, 0);
        }
        if (setup.node) {
            const auto source = static_cast<std::uint64_t>(setup.node.get());
            evdev_devices.emplace(node_path,
                                  std::make_unique<BareNode>(BareNode{EvdevNode(std::move(setup.node), nullptr)}));
            sources.add(source, make_device(DeviceKind::keyboard, {el(ElementKind::key, 4)}, "linux:node"), nullptr, 0);
        }
        thread.start(*this);
    }
    ~RecordingBackend() { thread.stop(); }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t count(const std::string& call) const {
        const std::vector<std::string> all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
    }

    // Steps, on the backend thread.
    void rescan_evdev() {
        record("rescan_evdev");
        if (fail_rescan) {
            throw std::runtime_error("the node table broke");
        }
    }
    void poll_x11(bool rescan) { record(rescan ? "x11 rescan" : "x11 pump"); }
    void update_status() { record("status"); }
    // Leaves the pipe as it is, so its entry returns events at every poll.
    bool read_evdev(BareNode&) {
        record("read node");
        if (ask_rescan_once) {
            ask_rescan_once = false;
            thread.request_rescan();
        }
        return !fail_reads;
    }
    void disconnect_x11() { record("disconnect"); }

    InputRouter router;
    SourceTokenTable<Status> sources{router, RouterCalls::locked};
    EvdevDevices<BareNode> evdev_devices;
    XInputConnection x11{unused_texts, XInputEventMasks{0, 0}};
    const bool fail_rescan;
    bool ask_rescan_once;  // the backend thread's once started
    const bool fail_reads;
    BackendThread thread{"wake pipe failed"};

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A pipe whose read end stands for an evdev node with input pending, and
// stays so: nothing ever drains it.
struct PendingPipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

PendingPipe pending_pipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return {};
    }
    PendingPipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
    if (::write(pipe.write_end.get(), "x", 1) != 1) {
        ADD_FAILURE() << "the pipe refused its byte";
    }
    return pipe;
}

// A poll that would wait ten seconds unless the wake pipe ends it.
template <bool RescansEvdevFirst>
std::vector<std::string> first_cycle_then_stop() {
    RecordingBackend<10'000, RescansEvdevFirst> backend;
    EXPECT_TRUE(wait_until([&] { return backend.count("status") == 1; })) << "the first rescan";
    const auto asked = std::chrono::steady_clock::now();
    backend.thread.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5)) << "stop waited for the poll";
    EXPECT_FALSE(backend.sources.status().running);
    return backend.calls();
}

TEST(BackendThread, RescansBeforeItsFirstPollAndAStopEndsThePollAndTakesTheExitPath) {
    EXPECT_THAT(first_cycle_then_stop<false>(), ElementsAre("rescan_evdev", "x11 rescan", "status", "disconnect"));
    EXPECT_THAT(first_cycle_then_stop<true>(),
                ElementsAre("rescan_evdev", "rescan_evdev", "x11 rescan", "status", "disconnect"));
}

TEST(BackendThread, ACycleAfterAPollPumpsX11ReadsTheNodesAndRescansWhenAsked) {
    PendingPipe pipe = pending_pipe();
    ASSERT_TRUE(pipe.read_end);
    RecordingBackend<1, false> backend({.ask_rescan_once = true, .node = std::move(pipe.read_end)});
    ASSERT_TRUE(wait_until([&] { return backend.count("status") == 2; })) << "the rescan asked for";
    backend.thread.stop();

    // The first poll's cycle asks; the next one rescans before it polls,
    // long before the rescan interval is up.
    const std::vector<std::string> calls = backend.calls();
    ASSERT_GE(calls.size(), 8u);
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 8),
                ElementsAre("rescan_evdev", "x11 rescan", "status", "x11 pump", "read node", "rescan_evdev",
                            "x11 rescan", "status"));
}

struct NodeCase {
    const char* name;
    bool drops_hung_up_nodes;  // the backend's rule
    bool hung_up;              // the pipe's other end is closed: POLLHUP
    bool read_succeeds;
    bool dropped;
};

using tessera::test_support::PrintTo;

class BackendThreadNode : public testing::TestWithParam<NodeCase> {
protected:
    template <bool DropsHungUpNodes>
    void run(const NodeCase& c) {
        PendingPipe pipe = pending_pipe();
        ASSERT_TRUE(pipe.read_end);
        if (c.hung_up) {
            pipe.write_end.reset();
        }
        RecordingBackend<1, false, DropsHungUpNodes> backend(
            {.fail_reads = !c.read_succeeds, .node = std::move(pipe.read_end)});
        // The node's entry returns events at every poll, so a node still held
        // is read in every cycle: by the third pump, two cycles have read.
        ASSERT_TRUE(wait_until([&] { return backend.count("x11 pump") >= 3; })) << "three polls";
        const std::vector<std::string> calls = backend.calls();
        const Status status = backend.sources.status();
        const std::size_t registered = backend.router.catalog().size();
        backend.thread.stop();

        const auto reads = static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "read node"));
        if (!c.dropped) {
            EXPECT_GE(reads, 2u);
            EXPECT_EQ(status.devices_removed, 0u);
            EXPECT_EQ(registered, 1u);
            return;
        }
        EXPECT_EQ(reads, 1u) << "a dropped node was read again";
        EXPECT_EQ(status.devices_removed, 1u);
        EXPECT_EQ(registered, 0u);
        // The drop asks for a rescan before the next poll.
        ASSERT_GE(calls.size(), 8u);
        EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 8),
                    ElementsAre("rescan_evdev", "x11 rescan", "status", "x11 pump", "read node", "rescan_evdev",
                                "x11 rescan", "status"));
    }
};

TEST_P(BackendThreadNode, IsDroppedWhenItsReadFailsOrItHungUpUnderTheBackendsRule) {
    const NodeCase& c = GetParam();
    if (c.drops_hung_up_nodes) {
        run<true>(c);
    } else {
        run<false>(c);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BackendThreadNode,
    testing::Values(NodeCase{"DropsHungUpKeepsAReadableNode", true, false, true, false},
                    NodeCase{"DropsHungUpDropsAFailedRead", true, false, false, true},
                    NodeCase{"DropsHungUpDropsAHungUpNodeThatReadsCleanly", true, true, true, true},
                    NodeCase{"KeepsHungUpKeepsAReadableNode", false, false, true, false},
                    NodeCase{"KeepsHungUpDropsAFailedRead", false, false, false, true},
                    NodeCase{"KeepsHungUpKeepsAHungUpNodeThatReadsCleanly", false, true, true, false},
                    NodeCase{"KeepsHungUpDropsAHungUpNodeWhoseReadFails", false, true, false, true}),
    CaseName());

TEST(BackendThread, AStepsExceptionEndsTheLoopWithItsTextAndRemovesEverySource) {
    RecordingBackend<1, false> backend({.fail_rescan = true, .one_source = true});

    ASSERT_TRUE(wait_until([&] { return !backend.sources.status().running; })) << "the loop's end";
    const Status status = backend.sources.status();
    // The thread may end before this test first looks, so the registration
    // before the start shows in the count rather than the catalogue.
    ASSERT_EQ(status.devices_added, 1u);
    EXPECT_EQ(status.message, "the node table broke");
    EXPECT_EQ(status.devices_removed, 1u);
    EXPECT_TRUE(backend.router.catalog().empty());
    EXPECT_THAT(backend.calls(), ElementsAre("rescan_evdev", "disconnect"));
}

// The X11 side of a backend as the X11 step sees it; never connected, so
// every rescan connects first.
struct RecordingX11Side {
    void connect_x11() { calls.push_back("connect"); }
    void enumerate_x11() {
        calls.push_back("enumerate");
        if (enumerate_failure) {
            std::rethrow_exception(enumerate_failure);
        }
    }
    void pump_x11() {
        calls.push_back("pump");
        throw std::runtime_error("the connection broke");
    }
    void disconnect_x11() { calls.push_back("disconnect"); }

    XInputConnection x11{unused_texts, XInputEventMasks{0, 0}};
    std::string x11_error = "an earlier failure";
    std::exception_ptr enumerate_failure;
    std::vector<std::string> calls;
};

TEST(BackendThreadX11Step, ARescanConnectsEnumeratesAndClearsTheEarlierFailure) {
    RecordingX11Side side;
    EXPECT_TRUE(BackendThread::x11_step<std::runtime_error>(side, true));
    EXPECT_THAT(side.calls, ElementsAre("connect", "enumerate"));
    EXPECT_EQ(side.x11_error, "");
}

TEST(BackendThreadX11Step, KeepsAFailureOfTheProvidersTypeAndDisconnectsAndLetsAnyOtherPass) {
    RecordingX11Side pumped;
    EXPECT_FALSE(BackendThread::x11_step<std::runtime_error>(pumped, false));
    EXPECT_THAT(pumped.calls, ElementsAre("pump", "disconnect"));
    EXPECT_EQ(pumped.x11_error, "the connection broke");

    // The router's refusal of a device: the keyboard lets it end its
    // thread, the pointer keeps it on its X11 side.
    RecordingX11Side keyboard_like;
    keyboard_like.enumerate_failure = std::make_exception_ptr(std::invalid_argument("refused"));
    EXPECT_THROW(BackendThread::x11_step<std::runtime_error>(keyboard_like, true), std::invalid_argument);
    EXPECT_THAT(keyboard_like.calls, ElementsAre("connect", "enumerate"));
    EXPECT_EQ(keyboard_like.x11_error, "an earlier failure");

    RecordingX11Side pointer_like;
    pointer_like.enumerate_failure = std::make_exception_ptr(std::invalid_argument("refused"));
    EXPECT_FALSE(BackendThread::x11_step<std::exception>(pointer_like, true));
    EXPECT_THAT(pointer_like.calls, ElementsAre("connect", "enumerate", "disconnect"));
    EXPECT_EQ(pointer_like.x11_error, "refused");
}

}  // namespace
}  // namespace orvane::host_input::detail
