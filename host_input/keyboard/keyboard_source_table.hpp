#pragma once
// The keyboards registered with the router, by source id (an open evdev
// descriptor, or bit 63 plus an XInput2 device id), with the provider's
// status. The backend thread changes it; any thread reads the status. Its
// mutex is never held while the router is called.

#include "host_input/keyboard/keyboard_provider_records.hpp"
#include "host_input/linux/source_token_table.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::host_input::keyboard {

class SourceTable {
public:
    explicit SourceTable(InputRouter& router) : table_(router, detail::RouterCalls::unlocked) {}

    // Registers a keyboard with the elements of the initial samples, or with
    // every key of the table when there are none. Nothing happens for a
    // source already registered; the router's exception passes on.
    void add(std::uint64_t source, const std::string& identity, const std::string& name, const ElementSample* initial,
             std::size_t count);
    void remove(std::uint64_t source);
    // Hands one key change of a registered source to the router and traces
    // it; a timestamp of 0 means now.
    void on_key(std::uint64_t source, std::uint16_t usage, bool down, std::uint64_t timestamp);
    void remove_all();

    std::size_t registered() const { return table_.registered(); }
    InputRouter& router() const { return table_.router(); }
    KeyboardProviderStatus status() const { return table_.status(); }
    template <class F>
    decltype(auto) with_status(F&& f) {
        return table_.with_status(std::forward<F>(f));
    }

private:
    detail::SourceTokenTable<KeyboardProviderStatus> table_;
};

}  // namespace orvane::host_input::keyboard
