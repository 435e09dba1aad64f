#include "launcher/patcher/ManifestValues.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace launcher::patcher {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t MAX_DEPTH = 64;

// Builds the document from parser events; objects get a key index while
// they are open.
class OrderedBuilder final : public nlohmann::json_sax<Json> {
public:
    Json take() { return std::move(m_root); }

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& value) override {
        m_key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        if (const auto* parse = dynamic_cast<const Json::parse_error*>(&error))
            throw *parse;
        if (const auto* range = dynamic_cast<const Json::out_of_range*>(&error))
            throw *range;
        throw std::runtime_error(error.what());
    }

private:
    struct Frame {
        Json* value;
        std::unordered_map<std::string, std::size_t> keys;  // objects only
    };

    // Places a value in the open container (or as the root); answers where.
    Json* place(Json value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Frame& top = m_stack.back();
        if (top.value->is_array()) {
            auto& array = top.value->get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        auto& object = top.value->get_ref<Json::object_t&>();
        const auto [at, fresh] = top.keys.try_emplace(m_key, object.size());
        if (!fresh) {
            // The map's own [] takes a key; the place is reached by iterator.
            auto& slot = (object.begin() + static_cast<std::ptrdiff_t>(at->second))->second;
            slot = std::move(value);
            return &slot;
        }
        object.emplace_back(m_key, std::move(value));
        return &object.back().second;
    }
    bool add(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        // Copying and writing JSON recurse per level: a deep document from
        // outside would exhaust the worker thread's stack.
        if (m_stack.size() >= MAX_DEPTH)
            throw Json::parse_error::create(
                101, 0, "JSON nested deeper than " + std::to_string(MAX_DEPTH) + " levels",
                nullptr);
        // Only the innermost open container grows, so the pointers to the
        // outer ones stay valid.
        m_stack.push_back({place(std::move(container)), {}});
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json m_root;
    std::vector<Frame> m_stack;
    std::string m_key;
};

}  // namespace

nlohmann::ordered_json parseOrdered(std::string_view text) {
    OrderedBuilder builder;
    Json::sax_parse(text, &builder);
    return builder.take();
}

bool is_truthy(const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            return false;
        case Type::boolean:
            return value.get<bool>();
        case Type::number_integer:
            return value.get<std::int64_t>() != 0;
        case Type::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Type::number_float:
            return value.get<double>() != 0.0;
        case Type::string:
            return !value.get_ref<const std::string&>().empty();
        case Type::binary:
            return !value.get_binary().empty();
        case Type::array:
        case Type::object:
            return !value.empty();
    }
    return false;
}

std::optional<std::string> optionalText(const nlohmann::ordered_json& object,
                                        std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace launcher::patcher
