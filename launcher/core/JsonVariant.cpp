/*
 * Converts between nlohmann ordered JSON and Qt's QVariant by recursing through objects and
 * arrays, so nested manifest values survive a trip through a signal. Strings pass through UTF-8
 * conversion, integers stay 64-bit on both sides, and types with no counterpart become an invalid
 * QVariant or JSON null.
 */
#include "launcher/core/JsonVariant.h"

#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace launcher {

QVariant jsonToVariant(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::object: {
            // QVariantMap is sorted by key, so the member order that ordered_json kept is lost
            // here.
            QVariantMap map;
            for (const auto& [name, member] : value.items())
                map.insert(QString::fromStdString(name), jsonToVariant(member));
            return map;
        }
        case nlohmann::ordered_json::value_t::array: {
            QVariantList list;
            for (const auto& element : value)
                list.append(jsonToVariant(element));
            return list;
        }
        case nlohmann::ordered_json::value_t::string:
            return QString::fromStdString(value.get_ref<const std::string&>());
        case nlohmann::ordered_json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::ordered_json::value_t::number_integer:
            return static_cast<qlonglong>(value.get<std::int64_t>());
        case nlohmann::ordered_json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // Unsigned values that fit in qlonglong become signed, so 5 arrives as qlonglong 5;
            // only values above 9223372036854775807 stay qulonglong.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
                return static_cast<qlonglong>(number);
            return static_cast<qulonglong>(number);
        }
        case nlohmann::ordered_json::value_t::number_float:
            return value.get<double>();
        default:
            // Null and other types without a case give an invalid QVariant.
            return {};
    }
}

nlohmann::ordered_json variantToJson(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            nlohmann::ordered_json object = nlohmann::ordered_json::object();
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it)
                object[it.key().toStdString()] = variantToJson(it.value());
            return object;
        }
        case QMetaType::QVariantList: {
            nlohmann::ordered_json array = nlohmann::ordered_json::array();
            for (const QVariant& element : value.toList())
                array.push_back(variantToJson(element));
            return array;
        }
        case QMetaType::QString:
            return value.toString().toStdString();
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
            // Int is widened to the same signed 64-bit JSON integer as LongLong.
            return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return static_cast<std::uint64_t>(value.toULongLong());
        case QMetaType::Double:
            return value.toDouble();
        default:
            // Any other type, an invalid QVariant or a QStringList included, becomes JSON null.
            return nullptr;
    }
}

}  // namespace launcher
