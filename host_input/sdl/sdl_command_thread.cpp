// The command thread: serves the bounded request queue one request per turn
// and runs the force-feedback tick at least every 20 ms. It alone touches
// `wheel_drivers` and `rumble_states`; submitters block until their request
// is answered.

#include "host_input/sdl/sdl_provider_impl.hpp"

#include <chrono>
#include <exception>
#include <optional>

namespace orvane::host_input {

namespace {

// Submitters block in `enqueue` while this many requests wait.
constexpr std::size_t queue_capacity = 16;
constexpr auto turn_interval = std::chrono::milliseconds(20);

}  // namespace

void SdlInputProvider::Impl::run_commands(std::stop_token stop) {
    for (;;) {
        std::optional<Request> request;
        {
            std::unique_lock lock(queue_mutex);
            // The deadline is fixed once per turn, so wakeups without a request do not stretch the
            // turn past 20 ms.
            const auto deadline = std::chrono::steady_clock::now() + turn_interval;
            bool deadline_passed = false;
            for (;;) {
                // Requests queued before a stop are all served first.
                if (!requests.empty()) {
                    request.emplace(std::move(requests.front()));
                    requests.pop_front();
                    break;
                }
                // Stopping happens only once the queue is empty. The wheel drivers are dropped and
                // SDL thread-local storage is released on this thread, which alone uses them.
                if (stop.stop_requested()) {
                    wheel_drivers.clear();
                    lock.unlock();
                    SDL_CleanupTLS();
                    return;
                }
                if (deadline_passed) {
                    break;
                }
                // After a timeout the loop checks the queue once more before leaving, so a request
                // queued at that moment is still served this turn.
                deadline_passed = request_available.wait_until(lock, deadline) == std::cv_status::timeout;
            }
        }
        // Wakes submitters waiting for a free slot, after the lock is released.
        request_space.notify_all();

        try {
            // The force-feedback tick runs every turn, before the request is answered. Its
            // failures are recorded and do not end the thread.
            update_force_feedback();
        } catch (const std::exception& error) {
            set_error(error.what());
        }

        if (request) {
            try {
                request->result.set_value(handle_request(*request));
            } catch (...) {
                // The exception travels to the submitter through the future, so `get` rethrows it
                // there.
                request->result.set_exception(std::current_exception());
            }
        }
    }
}

std::future<std::string> SdlInputProvider::Impl::enqueue(Request request) {
    std::future<std::string> answer = request.result.get_future();
    {
        std::unique_lock lock(queue_mutex);
        request_space.wait(lock, [this] { return requests.size() < queue_capacity; });
        requests.push_back(std::move(request));
    }
    request_available.notify_one();
    return answer;
}

void SdlInputProvider::Impl::submit_wheel_request(const std::shared_ptr<Device>& device, bool detach) {
    Request request;
    request.device = device;
    request.detach = detach;
    // Blocks the caller until the command thread has answered; a non-empty answer is recorded as
    // an error.
    std::string text = enqueue(std::move(request)).get();
    if (!text.empty()) {
        set_error(std::move(text));
    }
}

// Dispatch order: a wheel test first, then a wheel attach or detach, then cancel-all, and rumble
// otherwise.
std::string SdlInputProvider::Impl::handle_request(Request& request) {
    if (request.wheel_test) {
        run_wheel_test(request);
        return {};
    }
    if (request.device) {
        return handle_wheel_request(request.device, request.detach);
    }
    if (request.cancel_all) {
        return cancel_force_feedback();
    }
    return handle_rumble_request(request);
}

std::string SdlInputProvider::Impl::handle_wheel_request(const std::shared_ptr<Device>& device, bool detach) {
    if (detach) {
        wheel_drivers.erase(device->id);
        return {};
    }
    if (SDL_IsJoystickHaptic(device->joystick)) {
        // Written while the event thread waits for this answer, which orders
        // it before the device's registration.
        device->descriptor.force_feedback = true;
        // A device id that already has a driver keeps it.
        wheel_drivers.try_emplace(device->id, std::make_unique<WheelDriver>(device));
    }
    return {};
}

}  // namespace orvane::host_input
