#pragma once
// The SDL provider's private state, as its tests reach it: the command
// thread's requests that no operation of the service queues, and the state
// that thread leaves once it has ended.

#include "host_input/sdl/sdl_input_provider.hpp"
#include "host_input/sdl/sdl_provider_impl.hpp"

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessera::test_support {

using SdlRequest = orvane::host_input::SdlInputProvider::Impl::Request;

inline orvane::host_input::SdlInputProvider::Impl& state_of(orvane::host_input::SdlInputProvider& provider) {
    return orvane::host_input::detail::SdlProviderAccess::of(provider);
}

// Queues the request and waits for its answer; an error it raised is thrown,
// and so is a command thread that gives no answer in time.
inline std::string send_request(orvane::host_input::SdlInputProvider& provider, SdlRequest request) {
    std::future<std::string> answer = state_of(provider).enqueue(std::move(request));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        throw std::runtime_error("waited 10 s for the SDL command thread to answer a request");
    }
    return answer.get();
}

inline SdlRequest rumble_request(orvane::host_input::DeviceToken token, float low, float high, int duration_ms) {
    SdlRequest request;
    request.device_token = token;
    request.low = low;
    request.high = high;
    request.duration_ms = duration_ms;
    return request;
}

inline SdlRequest cancel_all_request() {
    SdlRequest request;
    request.cancel_all = true;
    return request;
}

}  // namespace tessera::test_support
