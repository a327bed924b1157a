#pragma once
// The version the service announces in its hello and its info line.

namespace tessera::setup {

inline constexpr char service_version[] = "0.1.10";

}  // namespace tessera::setup
