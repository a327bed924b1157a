/*
 * Turns host_input records and service records into the JSON objects that replies carry. Strings
 * are read as UTF-8, device tokens go out as decimal strings and enums as their integer values.
 * catalog_json builds its arrays from the per-item functions, in the order the content holds them.
 * Keys are written alphabetically, which is also the order QJsonObject keeps them in.
 */
#include "service/wire_format.hpp"

#include <QString>

#include <string>

namespace tessera::setup {

namespace hi = orvane::host_input;

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A token such as 42 becomes "42" rather than a JSON number.
QString token_text(hi::DeviceToken token) { return QString::number(token); }

}  // namespace

QJsonObject element_json(hi::Element element) {
    // The same shape serves a device's element list, captures and both kinds of inspection sample.
    return {{"channel", element.channel}, {"index", element.index}, {"kind", static_cast<int>(element.kind)}};
}

QJsonObject device_json(const hi::DeviceCatalogEntry& entry) {
    const hi::DeviceDescriptor& d = entry.descriptor;
    // kind and pointerDomain become their integer values, with pointerDomain widened to qint64.
    return {{"backend", text(d.backend)}, {"forceFeedback", d.force_feedback},
            {"key", text(d.key)},         {"kind", static_cast<int>(d.kind)},
            {"name", text(d.name)},       {"pointerDomain", static_cast<qint64>(d.pointer_domain)},
            {"product", d.product},       {"reportedType", text(d.reported_type)},
            {"rumble", d.rumble},         {"token", token_text(entry.token)},
            {"vendor", d.vendor}};
}

QJsonArray elements_json(const hi::DeviceDescriptor& descriptor) {
    QJsonArray elements;
    for (const hi::Element& element : descriptor.elements) {
        elements.append(element_json(element));
    }
    return elements;
}

QJsonObject midi_port_json(const hi::MidiKeyStatus& port) {
    return {{"ambiguous", port.ambiguous}, {"error", text(port.error)}, {"key", text(port.key)},
            {"name", text(port.name)},     {"selected", port.selected}, {"token", token_text(port.token)}};
}

// The id text comes from provider_id, not from the enum's integer.
QJsonObject provider_json(const ProviderShown& shown) {
    return {{"error", text(shown.error)}, {"id", provider_id(shown.provider)}, {"running", shown.running}};
}

QJsonObject catalog_json(const CatalogContent& content) {
    QJsonArray devices;
    for (const hi::DeviceCatalogEntry& entry : content.devices) {
        devices.append(device_json(entry));
    }
    QJsonArray midi;
    for (const hi::MidiKeyStatus& port : content.midi) {
        midi.append(midi_port_json(port));
    }
    QJsonArray providers;
    for (const ProviderShown& shown : content.providers) {
        providers.append(provider_json(shown));
    }
    // displays is passed through already built, unlike the other three arrays.
    return {{"devices", devices},
            {"displays", content.displays},
            {"focused", content.focused},
            {"midi", midi},
            {"providers", providers}};
}

QJsonObject capture_json(const hi::LearningStatus& status) {
    // status is the learning state's integer; the event's device, element and value describe what
    // was captured.
    return {{"element", element_json(status.event.element)},
            {"status", static_cast<int>(status.state)},
            {"token", token_text(status.event.device)},
            {"value", static_cast<double>(status.event.value)}};
}

// values become element-value pairs, coordinates add each sample's total and valid flag, and total
// is reported alongside both arrays.
QJsonObject inspection_json(std::span<const hi::ElementSample> values, std::uint64_t total,
                            const std::vector<hi::CoordinateSample>& coordinates) {
    QJsonArray value_array;
    for (const hi::ElementSample& sample : values) {
        value_array.append(
            QJsonObject{{"element", element_json(sample.element)}, {"value", static_cast<double>(sample.value)}});
    }
    QJsonArray coordinate_array;
    for (const hi::CoordinateSample& sample : coordinates) {
        coordinate_array.append(QJsonObject{{"element", element_json(sample.element)},
                                            {"total", sample.total},
                                            {"valid", sample.valid},
                                            {"value", static_cast<double>(sample.value)}});
    }
    return {{"coordinates", coordinate_array}, {"total", static_cast<qint64>(total)}, {"values", value_array}};
}

QJsonObject display_json(const ListedDisplay& display) {
    const OutputRecord& output = display.output;
    // Position and size come from the display's output record; available and primary come from the
    // listed display itself.
    return {{"available", display.available}, {"height", output.height}, {"id", output.id}, {"name", output.name},
            {"primary", display.primary},     {"width", output.width},   {"x", output.x},   {"y", output.y}};
}

}  // namespace tessera::setup
