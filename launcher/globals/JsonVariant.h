#pragma once

// Manifest values in Qt signal payloads: JSON to QVariant and back, with
// integers kept exact (qlonglong, or qulonglong beyond its range).

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace launcher {

// For either JSON type (ordered or not); null becomes no value.
template <class Json>
QVariant jsonToVariant(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            QVariantMap map;
            for (const auto& [name, member] : value.items())
                map.insert(QString::fromStdString(name), jsonToVariant(member));
            return map;
        }
        case Json::value_t::array: {
            QVariantList list;
            for (const auto& element : value)
                list.append(jsonToVariant(element));
            return list;
        }
        case Json::value_t::string:
            return QString::fromStdString(value.template get_ref<const std::string&>());
        case Json::value_t::boolean:
            return value.template get<bool>();
        case Json::value_t::number_integer:
            return static_cast<qlonglong>(value.template get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto number = value.template get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
                return static_cast<qlonglong>(number);
            return static_cast<qulonglong>(number);
        }
        case Json::value_t::number_float:
            return value.template get<double>();
        default:
            return {};
    }
}

nlohmann::ordered_json variantToJson(const QVariant& value);

}  // namespace launcher
