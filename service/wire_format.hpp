#pragma once
// The JSON objects the replies carry: how elements, devices, MIDI ports,
// providers, captures, inspections and displays look on the wire.

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host_input/core/element.hpp"
#include "host_input/core/learning.hpp"
#include "host_input/core/router_views.hpp"
#include "host_input/midi/midi_provider_records.hpp"
#include "service/display_enumeration.hpp"
#include "service/input_runtime.hpp"
#include "service/setup_categories.hpp"

namespace tessera::setup {

QJsonObject element_json(orvane::host_input::Element element);

QJsonObject device_json(const orvane::host_input::DeviceCatalogEntry& entry);

// The device's elements in descriptor order.
QJsonArray elements_json(const orvane::host_input::DeviceDescriptor& descriptor);

QJsonObject midi_port_json(const orvane::host_input::MidiKeyStatus& port);

QJsonObject provider_json(const ProviderShown& shown);

// Everything a "catalog" result is made of: equal contents give equal bytes.
struct CatalogContent {
    std::vector<orvane::host_input::DeviceCatalogEntry> devices;
    QJsonArray displays;
    bool focused = false;
    std::vector<orvane::host_input::MidiKeyStatus> midi;
    std::vector<ProviderShown> providers;

    friend bool operator==(const CatalogContent&, const CatalogContent&) = default;
};

QJsonObject catalog_json(const CatalogContent& content);

QJsonObject capture_json(const orvane::host_input::LearningStatus& status);

QJsonObject inspection_json(std::span<const orvane::host_input::ElementSample> values, std::uint64_t total,
                            const std::vector<orvane::host_input::CoordinateSample>& coordinates);

QJsonObject display_json(const ListedDisplay& display);

}  // namespace tessera::setup
