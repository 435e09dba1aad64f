#include "launcher/patcher/ManifestValues.h"

#include "launcher/text/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace launcher::patcher {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t MAX_DEPTH = 64;

// Builds the document from parser events; objects get a key index while
// they are open. With a member handler, the members of one object go to
// the handler one by one, each once it is complete, and that object stays
// empty: a large document is never held whole. The object is the root, or
// with a key the root's member of that name.
class OrderedBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit OrderedBuilder(const MemberHandler* members = nullptr, std::string_view handedKey = {},
                            const std::function<void()>* restart = nullptr)
        : m_members(members), m_handedKey(handedKey), m_restart(restart) {}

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
    // An open container. An object's members are gathered with keys that
    // can move, and go into the object at its end with exactly the room
    // they need: the object's own pairs hold constant keys, which a growing
    // vector would copy. In a large object a table of places finds repeated
    // keys without a second copy of every key.
    struct Frame {
        Json* value;
        std::vector<std::pair<std::string, Json>> members;  // objects only
        std::vector<std::uint32_t> table;                   // places + 1; 0 is free
        bool handed = false;                                // its members go to the member handler
    };

    static std::size_t hashOf(const std::string& key) { return std::hash<std::string>{}(key); }

    // The place of `key` among the frame's members, or nothing.
    static std::optional<std::size_t> findMember(const Frame& frame, const std::string& key) {
        if (frame.table.empty()) {
            for (std::size_t i = 0; i < frame.members.size(); ++i) {
                if (frame.members[i].first == key)
                    return i;
            }
            return std::nullopt;
        }
        const std::size_t mask = frame.table.size() - 1;
        for (std::size_t slot = hashOf(key) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t entry = frame.table[slot];
            if (entry == 0)
                return std::nullopt;
            if (frame.members[entry - 1].first == key)
                return entry - 1;
        }
    }

    // Small objects (a manifest entry, say) are searched member by member,
    // without a table of their own.
    static constexpr std::size_t SMALL_OBJECT = 8;

    static void addToTable(Frame& frame, std::size_t place) {
        if (place < SMALL_OBJECT)
            return;
        // A power of two at most half full, so that probes stay short.
        if (frame.table.size() < 2 * (place + 1)) {
            frame.table.assign(std::bit_ceil(std::max<std::size_t>(16, 4 * (place + 1))), 0);
            for (std::size_t i = 0; i < place; ++i)
                insertPlace(frame, i);
        }
        insertPlace(frame, place);
    }

    static void insertPlace(Frame& frame, std::size_t place) {
        const std::size_t mask = frame.table.size() - 1;
        std::size_t slot = hashOf(frame.members[place].first) & mask;
        while (frame.table[slot] != 0)
            slot = (slot + 1) & mask;
        frame.table[slot] = static_cast<std::uint32_t>(place + 1);
    }

    // Whether values placed now are members that go to the member handler.
    bool atHandedMember() const { return !m_stack.empty() && m_stack.back().handed; }

    // Whether an object opened now is the one whose members are handed.
    bool opensHandedObject() const {
        if (!m_members)
            return false;
        if (m_handedKey.empty())
            return m_stack.empty();
        return m_stack.size() == 1 && m_stack.back().value->is_object() && m_key == m_handedKey;
    }

    // Places a value in the open container (or as the root); answers where.
    Json* place(Json value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        if (atHandedMember()) {
            m_member = std::move(value);
            m_memberKey = std::move(m_key);
            return &m_member;
        }
        Frame& top = m_stack.back();
        if (top.value->is_array()) {
            auto& array = top.value->get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        // A repeated key keeps its first place and takes its last value.
        if (const auto place = findMember(top, m_key)) {
            top.members[*place].second = std::move(value);
            return &top.members[*place].second;
        }
        top.members.emplace_back(std::move(m_key), std::move(value));
        addToTable(top, top.members.size() - 1);
        return &top.members.back().second;
    }
    bool add(Json value) {
        if (place(std::move(value)) == &m_member)
            handMember();
        return true;
    }
    void handMember() { (*m_members)(std::move(m_memberKey), std::move(m_member)); }
    bool open(Json container) {
        // Copying and writing JSON recurse per level: a deep document from
        // outside would exhaust the worker thread's stack.
        if (m_stack.size() >= MAX_DEPTH)
            throw Json::parse_error::create(
                101, 0, "JSON nested deeper than " + std::to_string(MAX_DEPTH) + " levels",
                nullptr);
        const bool handed = container.is_object() && opensHandedObject();
        // A repeated member of that name takes its last value.
        if (handed && m_restart)
            (*m_restart)();
        // Only the innermost open container grows, so the pointers to the
        // outer ones stay valid.
        m_stack.push_back({place(std::move(container)), {}, {}, handed});
        return true;
    }
    bool close() {
        Frame& top = m_stack.back();
        if (top.value->is_object()) {
            auto& object = top.value->get_ref<Json::object_t&>();
            object.reserve(top.members.size());
            for (auto& [key, member] : top.members)
                object.emplace_back(std::move(key), std::move(member));
        }
        m_stack.pop_back();
        if (atHandedMember())
            handMember();
        return true;
    }

    const MemberHandler* m_members;
    std::string_view m_handedKey;
    const std::function<void()>* m_restart;
    Json m_root;
    Json m_member;
    std::string m_memberKey;
    std::vector<Frame> m_stack;
    std::string m_key;
};

// Reads the JSON that servers write in the common case and gives the
// builder exactly the events that nlohmann's reader would: objects, arrays,
// strings (UTF-8, and the escapes other than \u), true, false, null and
// whole numbers of up to 18 digits. At anything else, a mistake included,
// it stops and answers false, and the caller reads the text again with
// nlohmann's reader, which reads all JSON and words every error. It copies
// a string a run at a time where that reader takes every byte on its own.
class PlainReader {
public:
    PlainReader(std::string_view text, nlohmann::json_sax<Json>& sax) : m_text(text), m_sax(sax) {}

    // The whole text as one value with nothing but blanks around it.
    bool read() {
        skipBlanks();
        if (!value())
            return false;
        skipBlanks();
        return m_at == m_text.size();
    }

private:
    bool value() {
        // At the builder's depth limit even a plain value goes to nlohmann's
        // reader, where the builder refuses what is too deep.
        if (m_at == m_text.size() || m_depth == MAX_DEPTH)
            return false;
        switch (m_text[m_at]) {
            case '{':
                return object();
            case '[':
                return array();
            case '"': {
                std::string text;
                return string(text) && m_sax.string(text);
            }
            case 't':
                return literal("true") && m_sax.boolean(true);
            case 'f':
                return literal("false") && m_sax.boolean(false);
            case 'n':
                return literal("null") && m_sax.null();
            default:
                return number();
        }
    }

    bool object() {
        const Nesting nesting(m_depth);
        return m_sax.start_object(static_cast<std::size_t>(-1)) &&
               items('}',
                     [this] {
                         std::string key;
                         if (m_at == m_text.size() || m_text[m_at] != '"' || !string(key))
                             return false;
                         skipBlanks();
                         if (!next(':') || !m_sax.key(key))
                             return false;
                         skipBlanks();
                         return value();
                     }) &&
               m_sax.end_object();
    }

    bool array() {
        const Nesting nesting(m_depth);
        return m_sax.start_array(static_cast<std::size_t>(-1)) &&
               items(']', [this] { return value(); }) && m_sax.end_array();
    }

    // The items of a container from its opening bracket to `close`, each
    // read by `item`, a comma between two.
    template <typename Item>
    bool items(char close, const Item& item) {
        ++m_at;
        skipBlanks();
        if (next(close))
            return true;
        for (;;) {
            if (!item())
                return false;
            skipBlanks();
            if (next(close))
                return true;
            if (!next(','))
                return false;
            skipBlanks();
        }
    }

    // The string at the opening quote, into `out`.
    bool string(std::string& out) {
        ++m_at;
        for (;;) {
            const std::size_t start = m_at;
            while (m_at < m_text.size()) {
                const auto c = static_cast<unsigned char>(m_text[m_at]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++m_at;
            }
            out.append(m_text.substr(start, m_at - start));
            if (m_at == m_text.size())
                return false;
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                // The same strict UTF-8 as nlohmann's: no overlong forms,
                // no surrogates, nothing above U+10FFFF.
                char32_t code = 0;
                const std::size_t length = text::decodeUtf8(m_text, m_at, code);
                if (length == 0)
                    return false;
                out.append(m_text.substr(m_at, length));
                m_at += length;
                continue;
            }
            if (m_at + 1 == m_text.size())
                return false;
            const char escape = m_text[m_at + 1];
            char meant = 0;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    meant = escape;
                    break;
                case 'b':
                    meant = '\b';
                    break;
                case 'f':
                    meant = '\f';
                    break;
                case 'n':
                    meant = '\n';
                    break;
                case 'r':
                    meant = '\r';
                    break;
                case 't':
                    meant = '\t';
                    break;
                default:
                    return false;  // \u and mistakes
            }
            out += meant;
            m_at += 2;
        }
    }

    bool literal(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // A whole number without a leading zero, of up to 18 digits: always
    // within both 64-bit types. nlohmann's reader makes a number that is
    // not negative unsigned.
    bool number() {
        const bool negative = next('-');
        const std::size_t start = m_at;
        std::uint64_t value = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(m_text[m_at] - '0');
            ++m_at;
        }
        const std::size_t digits = m_at - start;
        if (digits == 0 || digits > 18 || (digits > 1 && m_text[start] == '0'))
            return false;
        if (m_at < m_text.size() &&
            (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'))
            return false;
        if (negative)
            return m_sax.number_integer(-static_cast<std::int64_t>(value));
        return m_sax.number_unsigned(value);
    }

    bool next(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void skipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\t'))
            ++m_at;
    }

    struct Nesting {
        explicit Nesting(std::size_t& depth) : m_depth(++depth) {}
        ~Nesting() { --m_depth; }
        std::size_t& m_depth;
    };

    std::string_view m_text;
    nlohmann::json_sax<Json>& m_sax;
    std::size_t m_at = 0;
    std::size_t m_depth = 0;
};

// Takes every event and keeps nothing.
class IgnoringSax final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

// A piecewise document as the JSON reader's input: an input iterator over
// one buffer that `read` refills; a default one is the end.
class PieceReader {
public:
    explicit PieceReader(const ReadPiece& read) : m_read(read), m_buffer(PIECE_BYTES) {}
    bool atEnd() {
        if (m_next == m_size && !m_done) {
            m_size = m_read(m_buffer.data(), m_buffer.size());
            m_next = 0;
            m_done = m_size == 0;
        }
        return m_next == m_size;
    }
    char current() const { return m_buffer[m_next]; }
    void advance() { ++m_next; }

private:
    static constexpr std::size_t PIECE_BYTES = 64 * 1024;
    const ReadPiece& m_read;
    std::vector<char> m_buffer;
    std::size_t m_next = 0;
    std::size_t m_size = 0;
    bool m_done = false;
};

class PieceIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    PieceIterator() = default;
    explicit PieceIterator(PieceReader& reader) : m_reader(&reader) {}
    char operator*() const { return m_reader->current(); }
    PieceIterator& operator++() {
        m_reader->advance();
        return *this;
    }
    PieceIterator operator++(int) {
        PieceIterator before = *this;
        m_reader->advance();
        return before;
    }
    // Only "at the end or not" is ever compared.
    friend bool operator==(const PieceIterator& a, const PieceIterator& b) {
        return a.atEnd() == b.atEnd();
    }

private:
    bool atEnd() const { return m_reader == nullptr || m_reader->atEnd(); }
    PieceReader* m_reader = nullptr;
};

}  // namespace

bool readsWithoutFallBack(std::string_view text) {
    IgnoringSax ignoring;
    return PlainReader(text, ignoring).read();
}

nlohmann::ordered_json parseOrdered(std::string_view text) {
    {
        OrderedBuilder builder;
        if (PlainReader(text, builder).read())
            return builder.take();
    }
    OrderedBuilder builder;
    Json::sax_parse(text, &builder);
    return builder.take();
}

bool parseMembers(std::string_view text, const MemberHandler& member) {
    OrderedBuilder builder(&member);
    Json::sax_parse(text, &builder);
    return builder.take().is_object();
}

bool parseMembers(const ReadPiece& read, const MemberHandler& member) {
    OrderedBuilder builder(&member);
    PieceReader reader(read);
    Json::sax_parse(PieceIterator(reader), PieceIterator(), &builder);
    return builder.take().is_object();
}

nlohmann::ordered_json parseHandingMembersOf(std::string_view text, std::string_view key,
                                             const MemberHandler& member,
                                             const std::function<void()>& restart) {
    {
        OrderedBuilder builder(&member, key, &restart);
        if (PlainReader(text, builder).read())
            return builder.take();
    }
    // Read again from the start: what went to the handler goes again, after
    // the restart that the object's opening brings (here once more, plainly).
    restart();
    OrderedBuilder builder(&member, key, &restart);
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
