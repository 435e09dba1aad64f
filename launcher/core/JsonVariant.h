#pragma once

// Manifest values in Qt signal payloads: JSON to QVariant and back, with
// integers kept exact (qlonglong, or qulonglong beyond its range).

#include <QVariant>

#include <nlohmann/json.hpp>

namespace launcher {

QVariant jsonToVariant(const nlohmann::ordered_json& value);
nlohmann::ordered_json variantToJson(const QVariant& value);

}  // namespace launcher
