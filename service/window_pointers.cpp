/*
 * Gives each window role of a profile a pointer device in the router, with absolute x and y at
 * indices 0 and 1, buttons 0 to 5 and the window pointer domain, and later takes them all out
 * again. With four possible selectors, at most four devices are added per call.
 */
#include "service/window_pointers.hpp"

#include <set>
#include <string>
#include <string_view>

#include "host_input/core/clock.hpp"

namespace tessera::setup {

namespace hi = orvane::host_input;

namespace {

constexpr std::string_view window_backend = "zivoz-window";

bool is_window_selector(const std::string& selector) {
    // Exactly "window-p" followed by one digit from 1 to 4: "window-p2" passes, while "window-p5"
    // and "window-p10" do not.
    return selector.size() == 9 && selector.starts_with("window-p") && selector[8] >= '1' && selector[8] <= '4';
}

hi::DeviceDescriptor window_pointer_descriptor(const hi::DeviceRole& role) {
    hi::DeviceDescriptor descriptor;
    descriptor.backend = role.backend;
    descriptor.key = role.selector;
    descriptor.name = "Window mouse";
    descriptor.kind = hi::DeviceKind::pointer;
    descriptor.elements = {{hi::ElementKind::absolute, 0, 0}, {hi::ElementKind::absolute, 1, 0}};
    for (std::uint16_t button = 0; button < 6; ++button) {
        descriptor.elements.push_back({hi::ElementKind::button, button, 0});
    }
    descriptor.pointer_domain = hi::PointerDomain::window;
    return descriptor;
}

}  // namespace

void add_window_pointers(hi::InputRouter& router, std::span<const hi::DeviceRole> roles,
                         std::vector<hi::DeviceToken>& tokens) {
    std::set<std::string> selectors;
    for (const hi::DeviceRole& role : roles) {
        if (role.backend != window_backend || role.aggregate || role.kind != hi::DeviceKind::pointer ||
            !is_window_selector(role.selector) || !selectors.insert(role.selector).second) {
            continue;
        }
        tokens.push_back(router.add_device(window_pointer_descriptor(role), nullptr, 0));
    }
}

void remove_window_pointers(hi::InputRouter& router, std::vector<hi::DeviceToken>& tokens) {
    for (hi::DeviceToken token : tokens) {
        router.remove_device(token, hi::monotonic_now_ns());
    }
    tokens.clear();
}

}  // namespace tessera::setup
