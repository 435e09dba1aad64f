#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace launcher {

// A value or an error, for results that cross a module boundary.
template <class T, class E = std::string>
class Expected {
public:
    Expected(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    static Expected failure(E error) { return Expected(std::in_place_index<1>, std::move(error)); }

    bool has_value() const { return m_data.index() == 0; }
    explicit operator bool() const { return has_value(); }

    const T& value() const& {
        assert(has_value());
        return std::get<0>(m_data);
    }
    // Takes the value out, for values that can only be moved.
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(m_data));
    }
    const E& error() const {
        assert(!has_value());
        return std::get<1>(m_data);
    }

private:
    template <std::size_t I, class V>
    Expected(std::in_place_index_t<I> tag, V&& v) : m_data(tag, std::forward<V>(v)) {}
    std::variant<T, E> m_data;
};

}  // namespace launcher
