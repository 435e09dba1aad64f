#pragma once

// How the patcher reads values of patcher.json: the manifest is made by a
// server, so every value may have any JSON type.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::patcher {

// The manifest's truth rule: false, null, zero, the empty text and an empty
// list or object are false; every other value is true.
bool is_truthy(const nlohmann::ordered_json& value);

// Parses JSON keeping the document order of object members, in time linear
// in the number of members (the ordered type's own parser compares every
// new member with all earlier ones). A repeated member keeps its first place
// and takes its last value. Errors are nlohmann's parse_error or
// out_of_range, as from ordered_json::parse; a document nested deeper than
// 64 levels is a parse error.
nlohmann::ordered_json parseOrdered(std::string_view text);

// Reads a JSON object member by member, in document order, without holding
// the whole document: `member` gets each member's name and value once the
// value is complete (a repeated name again, with its later value). False
// when the document is valid JSON but not an object; errors as
// parseOrdered's.
using MemberHandler = std::function<void(std::string&& name, nlohmann::ordered_json&& value)>;
bool parseMembers(std::string_view text, const MemberHandler& member);

// The same for a document read piece by piece, so that not even its text is
// held whole: `read` fills the buffer it is given and answers how many bytes
// it wrote, 0 at the end (it is not called again after that).
using ReadPiece = std::function<std::size_t(char* buffer, std::size_t size)>;
bool parseMembers(const ReadPiece& read, const MemberHandler& member);

// Parses like parseOrdered, except that when the root object's member `key`
// is an object, its members go to `member` one by one as in parseMembers,
// and it stays empty in the answer. `restart` is called as each such object
// begins: a repeated `key` takes its last value.
nlohmann::ordered_json parseHandingMembersOf(std::string_view text, std::string_view key,
                                             const MemberHandler& member,
                                             const std::function<void()>& restart);

// Whether those readers take `text` the quick way (the JSON that servers
// commonly write) rather than with nlohmann's general reader; both give the
// same answer. For tests and benchmarks.
bool readsWithoutFallBack(std::string_view text);

// A member's text: nothing when the member is absent or null; an error
// (nlohmann::json::type_error) when it is there but not text.
std::optional<std::string> optionalText(const nlohmann::ordered_json& object, std::string_view key);

}  // namespace launcher::patcher
