// The router's learning steps. All run with the router mutex held, on the
// thread of the router operation that called them.

#include "router_state.hpp"

namespace orvane::host_input {

void InputRouter::Impl::end_learning(LearningState state) {
    if (learning.ticket == 0) {
        return;
    }
    learning.state = state;
    learning.event = InputEvent{};
}

void InputRouter::Impl::expire_learning(std::uint64_t now) {
    if (learning.state == LearningState::listening && now >= learning_deadline_ns) {
        end_learning(LearningState::timed_out);
    }
}

// No learning can be listening until one can be begun; matching comes with it.
void InputRouter::Impl::observe_learning(const InputEvent&, float, float) {}

}  // namespace orvane::host_input
