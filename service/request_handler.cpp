/*
 * Dispatches a request's operation to its handler on the Service. find_operation picks a table
 * row, or the unsupported row for an unknown name. handle_request then checks, as the row asks,
 * for an open session, for focus and for a payload token naming a catalogued device, and only then
 * calls the handler. Handlers read and replace the Service's runtime, session, category, focus and
 * capture ticket, and refuse through require or exceptions.
 */
#include "service/request_handler.hpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_input/core/input_profile.hpp"
#include "host_input/core/require.hpp"
#include "service/display_enumeration.hpp"
#include "service/input_runtime.hpp"
#include "service/protocol.hpp"
#include "service/service.hpp"
#include "service/setup_categories.hpp"
#include "service/wire_format.hpp"

namespace tessera::setup {

namespace hi = orvane::host_input;

using hi::require;

namespace {

// Long enough for the reply to leave before the event loop ends.
constexpr int close_quit_delay_ms = 20;
// inspect is given this capacity and reports a total alongside the count it fills.
constexpr std::size_t inspect_capacity = 1024;
// A MIDI selection holds at most 64 keys, each of 1 to 1024 QString characters.
constexpr qsizetype max_midi_selections = 64;
constexpr qsizetype max_midi_key_length = 1024;
// Every listing opens a connection to the display server.
constexpr qint64 display_list_lifetime_ms = 1000;

// What the checks before a handler found of the device its operation names;
// empty for an operation that names none.
struct SelectedDevice {
    // Zero means no device; select_device refuses a zero token.
    hi::DeviceToken token = 0;
    // The session's revision when the device was found.
    std::uint64_t revision = 0;
    // Filled only by select_device; device_elements dereferences it, relying on the needs_device
    // check.
    std::optional<hi::DeviceCatalogEntry> entry;
};

QJsonObject close_setup(Service& service, const SelectedDevice&, const QJsonObject& payload) {
    require(payload.isEmpty(), "Unexpected close payload");
    // close runs without a session check, so the session and the runtime may both be absent; the
    // session is set unfocused before the runtime closes.
    if (service.session) {
        service.session->set_delivery(/*focused=*/false, /*menu=*/true);
    }
    if (service.runtime) {
        service.runtime->close();
    }
    service.session.reset();
    service.runtime.reset();
    QTimer::singleShot(close_quit_delay_ms, Qt::PreciseTimer, QCoreApplication::instance(), &QCoreApplication::quit);
    return {};
}

QJsonObject open_setup(Service& service, const SelectedDevice&, const QJsonObject& payload) {
    // Only one runtime exists at a time: open is refused until close has reset it.
    require(!service.runtime && payload.size() == 1 && payload.value("category").isString(), "Invalid setup open");
    const QString category = payload.value("category").toString();
    // camera is a known category that this service does not open.
    require(setup_categories().contains(category) && category != "camera", "Unsupported device setup category");
    const std::string name = category.toStdString();
    // Owned here until the end, so a failure leaves the Service as it was.
    std::unique_ptr<InputRuntime> runtime = InputRuntime::create(runtime_options_for_category(name));
    hi::InputProfile profile;
    profile.version = 5;
    profile.id = "shared_" + name;
    std::shared_ptr<hi::InputSession> session =
        runtime->begin_session(std::move(profile), actions_for_category(category));
    session->set_delivery(/*focused=*/false, /*menu=*/true);
    // The Service changes only after every step that can throw has succeeded.
    service.runtime = std::move(runtime);
    service.session = std::move(session);
    service.category = category;
    // A ticket of the previous session's router names nothing in the new one;
    // kept, it would make every later cancel and learn fail as stale.
    service.capture_id = 0;
    return {};
}

QJsonObject focus_setup(Service& service, const SelectedDevice&, const QJsonObject& payload) {
    require(payload.size() == 1 && payload.value("focused").isBool(), "Invalid setup focus");
    // Stored on the Service so that needs_focus checks and catalog replies see it.
    service.focused = payload.value("focused").toBool();
    service.session->set_delivery(service.focused, /*menu=*/true);
    return {};
}

QJsonObject catalog(Service& service, const SelectedDevice&, const QJsonObject& payload) {
    require(payload.isEmpty(), "Unexpected catalog payload");
    CatalogContent content;
    content.devices = service.session->catalog();
    content.midi = service.runtime->midi_ports();
    const ProviderStatusReport report = service.runtime->provider_status();
    const SetupCategory* row = find_setup_category(service.category.toStdString());
    if (row != nullptr) {
        for (const SetupProvider provider : row->providers) {
            content.providers.push_back(provider_shown(provider, report));
        }
    }
    // Displays are listed only for categories that ask for them, and at most once per lifetime;
    // with polls 200 ms apart, a new listing comes at 1200 ms, since 1000 is not above the limit.
    if (row != nullptr && row->lists_displays &&
        (!service.display_age.isValid() || service.display_age.elapsed() > display_list_lifetime_ms)) {
        service.displays = displays_json();
        service.display_age.start();
    }
    content.displays = service.displays;
    content.focused = service.focused;

    // A frontend polls the catalogue while little changes; an unchanged one
    // is answered with the result and text built for it before.
    Service::CatalogReply& last = service.last_catalog;
    // An unchanged content skips rebuilding the JSON and its text; result_text carries the compact
    // text alongside the returned object.
    if (last.content != content) {
        last.result = catalog_json(content);
        last.text = compact_json(last.result);
        last.content = std::move(content);
    }
    service.result_text = last.text;
    return last.result;
}

QJsonObject select_midi(Service& service, const SelectedDevice&, const QJsonObject& payload) {
    // Only a MIDI session accepts a selection; the focus check has already run.
    require(service.category == "midi" && payload.size() == 1 && payload.value("keys").isArray(),
            "Invalid MIDI selection");
    const QJsonArray items = payload.value("keys").toArray();
    require(items.size() <= max_midi_selections, "Too many MIDI selections");
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(items.size()));
    for (const QJsonValue& item : items) {
        const QString key = item.toString();
        // toString gives an empty string for a non-string value, and the isString test refuses it
        // as well.
        require(item.isString() && !key.isEmpty() && key.size() <= max_midi_key_length, "Invalid MIDI port key");
        keys.push_back(key.toStdString());
    }
    // The session's current revision goes with the keys; the runtime compares it with the
    // snapshot, which must also be active, focused and in the menu.
    service.runtime->select_midi_ports(service.session, std::move(keys), service.session->revision());
    return {};
}

QJsonObject cancel_capture(Service& service, const SelectedDevice&, const QJsonObject& payload) {
    require(payload.isEmpty(), "Unexpected capture cancellation payload");
    // Zero marks no capture, so cancel always clears the ticket and succeeds even when nothing is
    // learning.
    if (service.capture_id != 0) {
        service.session->cancel_learning(service.capture_id);
    }
    service.capture_id = 0;
    return {};
}

QJsonObject poll_capture(Service& service, const SelectedDevice&, const QJsonObject& payload) {
    require(payload.isEmpty() && service.capture_id != 0, "No capture in progress");
    return capture_json(service.session->poll_learning(service.capture_id));
}

QJsonObject device_elements(Service&, const SelectedDevice& device, const QJsonObject& payload) {
    require(payload.size() == 1, "Unexpected device payload");
    // The payload holds only the token, which select_device has already resolved.
    return {{"elements", elements_json(device.entry->descriptor)}};
}

QJsonObject inspect_device(Service& service, const SelectedDevice& device, const QJsonObject& payload) {
    require(payload.size() == 1, "Unexpected inspection payload");
    // Only the first count samples are turned into JSON.
    std::array<hi::ElementSample, inspect_capacity> samples;
    std::uint64_t total = 0;
    const std::size_t count =
        service.session->inspect(device.token, samples.data(), samples.size(), &total, /*held=*/false);
    return inspection_json(std::span(samples.data(), count), total, service.session->coordinates(device.token));
}

QJsonObject begin_capture(Service& service, const SelectedDevice& device, const QJsonObject& payload) {
    const QJsonValue target = payload.value("target");
    const int value = target.toInt(0);
    // The target must be an integral number from 0 to 3: 2.0 passes, but 2.5 and 4 do not. The
    // payload holds the token and the target, hence size 2.
    require(payload.size() == 2 && target.isDouble() && static_cast<double>(value) == target.toDouble() && value >= 0 &&
                value < 4,
            "Invalid capture target");
    // A new learn replaces a running one, so its ticket is cancelled first.
    if (service.capture_id != 0) {
        service.session->cancel_learning(service.capture_id);
    }
    // Passes the revision read when the device was found, not one read now.
    service.capture_id = service.session->learn(device.token, device.revision, static_cast<hi::LearningTarget>(value));
    return {};
}

QJsonObject unsupported_operation(Service&, const SelectedDevice&, const QJsonObject&) {
    throw std::invalid_argument("Unsupported input setup operation");
}

// The device an operation names by its "token", checked against the
// session's catalogue.
SelectedDevice select_device(Service& service, const QJsonObject& payload) {
    const QJsonValue token_value = payload.value("token");
    bool parsed = false;
    SelectedDevice device;
    // toULongLong with base 10 clears parsed for text that is not a decimal number; a non-string
    // value becomes an empty string and fails too.
    device.token = token_value.toString().toULongLong(&parsed, 10);
    require(token_value.isString() && parsed && device.token != 0, "Invalid selected device");
    device.revision = service.session->revision();
    device.entry = service.session->catalog_entry(device.token);
    require(device.entry.has_value(), "Selected device is disconnected");
    return device;
}

// One operation. Its preconditions are checked in the order of the members,
// each only when the row asks for it, and all before its handler runs.
struct Operation {
    const char* name;
    bool needs_session;
    bool needs_focus;
    bool needs_device;
    QJsonObject (*handler)(Service& service, const SelectedDevice& device, const QJsonObject& payload);
};

// Each row names the checks that handle_request runs before its handler: learn needs a session,
// focus and a device, while open needs none.
constexpr Operation operations[] = {
    {"close", false, false, false, close_setup},   {"open", false, false, false, open_setup},
    {"focus", true, false, false, focus_setup},    {"catalog", true, false, false, catalog},
    {"midi", true, true, false, select_midi},      {"cancel", true, true, false, cancel_capture},
    {"poll", true, true, false, poll_capture},     {"device", true, true, true, device_elements},
    {"inspect", true, true, true, inspect_device}, {"learn", true, true, true, begin_capture},
};

// An unknown name goes through every check before it is refused.
constexpr Operation unsupported{"", true, true, true, unsupported_operation};

// Focus is the session's, and a device is found in the session's catalogue.
static_assert(std::ranges::all_of(operations, [](const Operation& operation) {
    return operation.needs_session || (!operation.needs_focus && !operation.needs_device);
}));

const Operation& find_operation(const QString& name) {
    for (const Operation& operation : operations) {
        if (name == QLatin1String(operation.name)) {
            return operation;
        }
    }
    // Every check is set on this row, so an unknown name sent without a session gets the session
    // error rather than the unsupported one.
    return unsupported;
}

}  // namespace

QJsonObject handle_request(Service& service, const QString& operation, const QJsonObject& payload) {
    const Operation& row = find_operation(operation);
    if (row.needs_session) {
        require(service.session != nullptr, "Open a device category first");
    }
    if (row.needs_focus) {
        require(service.focused, "Device setup must have focus");
    }
    // An operation without a device gets an empty SelectedDevice, with token 0 and no entry.
    const SelectedDevice device = row.needs_device ? select_device(service, payload) : SelectedDevice{};
    return row.handler(service, device, payload);
}

}  // namespace tessera::setup
