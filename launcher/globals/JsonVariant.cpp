/*
 * Converts a QVariant tree back into ordered JSON, the reverse of jsonToVariant, recursing through
 * maps and lists.
 */
#include "launcher/globals/JsonVariant.h"

namespace launcher {

nlohmann::ordered_json variantToJson(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            // QVariantMap iterates in key order, so the object's members come out sorted by name:
            // a map filled with b then a yields {a, b}.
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
            return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return static_cast<std::uint64_t>(value.toULongLong());
        case QMetaType::Double:
            return value.toDouble();
        // Every other type becomes null, including the invalid QVariant that jsonToVariant makes
        // from null, so null round-trips as null.
        default:
            return nullptr;
    }
}

}  // namespace launcher
