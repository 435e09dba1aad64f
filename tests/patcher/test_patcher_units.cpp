/*
 * Checks the patcher's building blocks: the platform list and the Apple silicon probe, relative
 * path and file name checks, truthiness of manifest values, the order-keeping JSON readers with
 * their piecewise and member-handing forms, the manifest file table, and the bzip2 stream reader.
 * Most tests are tables of inputs with expected answers. The JSON tests compare each reading with
 * nlohmann's own parser, driven by a seeded random text generator so every run sees the same
 * texts. The helpers sameJson, describe and unpack turn results into forms the assertions can
 * compare: exact number types, one line per manifest entry, and the whole unpacked data with any
 * failure kind.
 */
#include "launcher/patcher/Bzip2Reader.h"
#include "launcher/patcher/FileDownloader.h"
#include "launcher/patcher/ManifestFiles.h"
#include "launcher/patcher/ManifestValues.h"
#include "launcher/patcher/PatcherPlatform.h"
#include "tests/patcher/PatchTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>

#include <filesystem>

namespace launcher::patcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

TEST(PatcherPlatforms, EverySystemsBuilds) {
    using List = std::vector<std::string>;
    // The list is compared whole, so order counts. On an Apple silicon Mac the arm64 build comes
    // before the plain mac one, while Windows gives win64 whatever the flag says.
    EXPECT_EQ(patcher_platforms(Platform::Windows, false), List{"win64"});
    EXPECT_EQ(patcher_platforms(Platform::Windows, true), List{"win64"});
    EXPECT_EQ(patcher_platforms(Platform::Mac, false), List{"mac"});
    EXPECT_EQ(patcher_platforms(Platform::Mac, true), (List{"mac_arm64", "mac"}));
    EXPECT_EQ(patcher_platforms(Platform::Linux, false), List{"linux2"});
}

TEST(AppleSilicon, DecisionTable) {
    struct Case {
        std::optional<std::string> key;
        std::string machine;
        bool answer;
    };
    // Per these cases, a non-blank key decides by itself: 1 reads as true, 0 and yes as false. A
    // blank or absent key leaves the answer to whether the machine name is arm64. The failure
    // message names the case, with <no tool> for an absent key.
    const std::vector<Case> cases = {
        {"1\n", "x86_64", true},    // translated launcher on Apple silicon
        {"0\n", "arm64", false},    // the key wins when it says something
        {"", "arm64", true},        // Intel Macs have no key: machine type
        {"  \n", "x86_64", false},  // blank output counts as none
        {std::nullopt, "arm64", true}, {std::nullopt, "x86_64", false}, {"yes", "arm64", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appleSiliconFromProbe(c.key, c.machine), c.answer)
            << c.key.value_or("<no tool>") << " " << c.machine;
    // Off the Mac the answer is false.
    EXPECT_FALSE(is_apple_silicon(Platform::Linux));
    EXPECT_FALSE(is_apple_silicon(Platform::Windows));
}

TEST(AppleSilicon, ReadsTheToolsOutputAndGivesUpOnAHangingTool) {
    TempDir dir;
    // Writes a shell script into the temporary folder and returns its path, so readHardwareKey can
    // run it as the tool.
    const auto script = [&](const std::string& name, const std::string& body) {
        const fs::path path = dir.write(name, "#!/bin/sh\n" + body + "\n");
        // Replaces the file's permission bits with the owner's read, write and execute rights,
        // which the script needs to be run.
        fs::permissions(path, fs::perms::owner_all);
        return QString::fromStdString(path.string());
    };
    // A minute for the tools that answer: only the hanging one is meant to
    // reach its limit.
    EXPECT_EQ(
        readHardwareKey(script("one", "[ \"$1 $2\" = \"-n hw.optional.arm64\" ] && echo 1"), 60s),
        std::optional<std::string>("1\n"));
    // The first script echoes 1 only when called with -n hw.optional.arm64, so its answer also
    // shows those arguments reach the tool. A tool that exits with an error and prints nothing
    // yields an empty text, not nullopt.
    EXPECT_EQ(readHardwareKey(script("silent", "exit 1"), 60s), std::optional<std::string>(""));
    // exec replaces the shell with sleep, so the process that was started is still running when
    // the 300 ms limit runs out; the 30 s sleep makes sure the limit, not the tool, ends the wait.
    EXPECT_EQ(readHardwareKey(script("hangs", "exec sleep 30"), 300ms), std::nullopt);
    // A path with no program behind it gives nullopt, as a hang does.
    EXPECT_EQ(readHardwareKey(QString::fromStdString((dir / "absent").string()), 60s),
              std::nullopt);
}

TEST(SafePaths, FolderCheck) {
    // Each pair is a folder path and whether is_safe_relpath accepts it. No path and an empty one
    // pass, both separators count, and .. is accepted only while it climbs back out of a folder it
    // entered, so x/.. passes and x\..\.. fails. Paths that start at a root, a drive or a share,
    // or that hold a NUL or a colon, fail.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, true},
        {"", true},
        {"data", true},
        {"data/", true},
        {"data\\sub", true},
        {"x/../y", true},
        {".", true},
        {"a/./b", true},
        {"../x", false},
        {"x/../../y", false},
        {"/abs", false},
        {"\\abs", false},
        {"C:stuff", false},
        {"C:/x", false},
        {"\\\\server\\share", false},
        {"..", false},
        {"x/..", true},
        {"./C:x", false},
        {"x\\..\\..", false},
        // ".." never cancels an earlier "..".
        {"../../x", false},
        {"..\\..\\x", false},
        {"a/../../..", false},
        // The system would cut the name at the NUL.
        {std::string("data\0x", 6), false},
        {std::string("..\0x", 4), false},
        // Names that Windows cannot hold, on every system: the same
        // manifest serves Windows players.
        {"data:stream", false},
        {"a/b:c/d", false},
        {"CON", false},
        {"x/con", false},
        {"x/NUL.txt/y", false},
        {"Com1", false},
        {"lpt9.dat", false},
        {"COM0", false},
        {"prn", false},
        {"aux.tar.gz", false},
        {"LPT\xc2\xb9", false},
        {"nul .txt", false},
        {"data.", false},
        {"data ", false},
        {"a/b./c", false},
        {"a/b /c", false},
        {"...", false},
        {"COM10", true},
        {"CONSOLE", true},
        {"LPT", true},
        {"nul_x", true},
        {" data", true},
        {"a/.b/c", true},
        {"x/./y/..", true},
    };
    // Device names match case-insensitively, either as the whole part or as the part before its
    // first dot: COM0, lpt9.dat and aux.tar.gz fail, while COM10, CONSOLE and nul_x pass. A part
    // ending in a dot or a space fails, but a leading space is allowed.
    for (const auto& [path, safe] : cases)
        EXPECT_EQ(is_safe_relpath(path), safe) << path.value_or("<none>");
}

TEST(SafePaths, LexicalNormalisation) {
    // normaliseRelative rewrites a path by text alone. Backslashes become slashes, and a leading
    // slash, empty parts and . parts drop. A .. cancels the part before it, and a .. with nothing
    // left to cancel stays, so ../../a/.. gives ../.. and a/../../b gives ../b. An empty result
    // becomes ".".
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Already normalised: kept as given.
        {"a", "a"},
        {"data/sub/x.bin", "data/sub/x.bin"},
        {".hidden/..x/x..", ".hidden/..x/x.."},
        // Everything else is rebuilt.
        {"", "."},
        {".", "."},
        {"./a", "a"},
        {"a/./b", "a/b"},
        {"a//b/", "a/b"},
        {"/a", "a"},
        {"a\\b", "a/b"},
        {"Data/../.ssh", ".ssh"},
        {"a/..", "."},
        {"..", ".."},
        {"../../a/..", "../.."},
        {"a/../../b", "../b"},
    };
    for (const auto& [path, normalised] : cases)
        EXPECT_EQ(normaliseRelative(path), normalised) << path;
}

TEST(SafePaths, NameCheck) {
    // A plain file name is one part. It holds no slash, backslash, colon or NUL anywhere and is
    // neither . nor ... It does not end in a dot or a space, and its stem before the first dot is
    // no device name. So CONFIG.sys, COM and a.con pass, while con.txt and COM9.log do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"world.bin", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a\\b", false},
        {"a/b", false},
        {"C:x", false},
        {"C:", false},
        {"ab:c", false},
        {"stream.bin:alt", false},
        {"é:x", false},
        {".hidden", true},
        {std::string("a\0", 2), false},
        {std::string("game.bin\0x", 10), false},
        {"...", false},
        {"name.", false},
        {"name ", false},
        {"name. ", false},
        {"CON", false},
        {"con.txt", false},
        {"Nul.tar.gz", false},
        {"AUX", false},
        {"prn.log", false},
        {"COM9.log", false},
        {"LPT1", false},
        {"lpt0", false},
        {"COM\xc2\xb2.x", false},
        {"NUL .bin", false},
        {"COM", true},
        {"COM10", true},
        {"CONFIG.sys", true},
        {"console.log", true},
        {"auxiliary", true},
        {"a.con", true},
        {"world.bin.part", true},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(is_plain_filename(name), plain) << name;
}

TEST(ManifestTruth, Table) {
    using J = nlohmann::ordered_json;
    // is_truthy follows Python's truth rule. Null, false, zero of each number kind, and the empty
    // string, array and object are false. Every other value is true, even the strings false and 0
    // and a list holding only 0.
    const std::vector<std::pair<J, bool>> cases = {
        {J(nullptr), false},  {J(false), false},
        {J(true), true},      {J(0), false},
        {J(0u), false},       {J(0.0), false},
        {J(2), true},         {J(-1), true},
        {J(0.5), true},       {J(""), false},
        {J("false"), true},   {J("0"), true},
        {J::array(), false},  {J::array({0}), true},
        {J::object(), false}, {J::object({{"a", 0}}), true},
    };
    for (const auto& [value, truth] : cases)
        EXPECT_EQ(is_truthy(value), truth) << value.dump();
}

TEST(ParseOrdered, KeepsDocumentOrderAndPythonsRuleForRepeatedKeys) {
    using J = nlohmann::ordered_json;
    const J parsed = parseOrdered(
        R"({"z": 1, "a": {"y": [1, {"k": null}], "b": true}, "m": "x", "z": 2, "n": -3.5})");
    // Collects the root's keys in iteration order, which is document order with each repeated key
    // listed once.
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "n"}));
    EXPECT_EQ(parsed["z"], 2);  // first place, last value
    EXPECT_EQ(parsed.dump(), R"({"z":2,"a":{"y":[1,{"k":null}],"b":true},"m":"x","n":-3.5})");
    EXPECT_EQ(parseOrdered("[]"), J::array());
    EXPECT_EQ(parseOrdered(" 7 "), J(7));
    // A repeat replaces the value whole, even across types: the object is gone and only the list
    // remains.
    EXPECT_EQ(parseOrdered(R"({"a": {}, "a": [2]})").dump(), R"({"a":[2]})");

    // Nesting is bounded: copying or writing a deeper value would recurse
    // past the worker thread's stack.
    EXPECT_NO_THROW(parseOrdered(std::string(64, '[') + std::string(64, ']')));
    // 64 nested arrays are the deepest accepted. One more level throws the library's parse_error,
    // not an error type of its own.
    EXPECT_THROW(parseOrdered(std::string(65, '[') + std::string(65, ']')),
                 nlohmann::ordered_json::parse_error);
    // Even when the brackets never close, very deep input ends in a parse_error.
    EXPECT_THROW(parseOrdered(std::string(100000, '[')), nlohmann::ordered_json::parse_error);

    // The same errors as the library's own parser, with its texts.
    for (const std::string bad : {"{\"files\": ", "[1,]", "{} trailing", ""})
        EXPECT_THROW(parseOrdered(bad), nlohmann::ordered_json::parse_error) << bad;
    std::string text;
    try {
        parseOrdered("{\"a\" 1}");
    } catch (const nlohmann::ordered_json::parse_error& error) {
        text = error.what();
    }
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with the library's error id.
    EXPECT_EQ(text.rfind("[json.exception.parse_error.101]", 0), 0u) << text;

    // Many members, as in a large manifest, some of them repeated: the same
    // document as the library's parser gives.
    std::string big = "{";
    // Keys are (i * 7919) % 15000. Since 7919 shares no factor with 15000, the first 15000 rounds
    // give distinct keys and each later round repeats one; i = 15000 gives key 0 again. So 5000 of
    // the 20000 members are repeats.
    for (int i = 0; i < 20000; ++i)
        big += (i ? ",\"" : "\"") + std::to_string((i * 7919) % 15000) + "\": [" +
               std::to_string(i) + "]";
    big += "}";
    // Comparing with J::parse makes the library's own handling of the repeats the expected result.
    EXPECT_EQ(parseOrdered(big), J::parse(big));
}

// Equal values of equal types: the library's == takes 1 and 1u for one.
bool sameJson(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    // The type check tells signed, unsigned and floating numbers apart, which the library's ==
    // does not. Checking size first keeps the member walk and std::equal from running past the end
    // of b.
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        auto other = b.begin();
        for (auto it = a.begin(); it != a.end(); ++it, ++other) {
            // Objects must match key by key in the same order, so differing key order counts as a
            // difference.
            if (it.key() != other.key() || !sameJson(it.value(), other.value()))
                return false;
        }
        return true;
    }
    if (a.is_array())
        return std::equal(a.begin(), a.end(), b.begin(), sameJson);
    // Scalars reach the library's ==, which here only compares two values of one type.
    return a == b;
}

// Random JSON-like text: valid documents of every kind, with now and then a
// byte changed, dropped or added.
class JsonishText {
public:
    // The same seed always yields the same series of texts, so a failing text can be produced
    // again.
    explicit JsonishText(unsigned seed) : m_random(seed) {}

    std::string next() {
        std::string text = blanks() + value(0) + blanks();
        // One text in four gets one or two random edits. The empty check matters because pick(0)
        // would take a modulo by zero once an erase leaves nothing.
        for (int changes = pick(4) == 0 ? 1 + pick(2) : 0; changes > 0 && !text.empty();
             --changes) {
            const std::size_t at = pick(text.size());
            // An edit overwrites a byte with any of 256 values, drops a byte, or inserts one of
            // JSON's structural or number characters, a blank, or a control or high byte.
            switch (pick(3)) {
                case 0:
                    text[at] = static_cast<char>(pick(256));
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    // pick(17) can also reach index 16, the literal's terminating NUL, so a NUL
                    // byte may be inserted.
                    text.insert(at, 1, "{}[],:\"\\ 0-.eE\x01\x80"[pick(17)]);
            }
        }
        return text;
    }

private:
    // Takes the generator's 32-bit output modulo n; n must not be zero.
    std::size_t pick(std::size_t n) { return m_random() % n; }
    // Zero to two copies of one whitespace character.
    std::string blanks() { return std::string(pick(3), " \t\n\r"[pick(4)]); }

    std::string value(int depth) {
        // Past depth 4 only scalars are chosen, so at most five levels of containers are built,
        // far under the 64 bound. Arrays and objects get zero to three items.
        switch (pick(depth > 4 ? 3 : 5)) {
            case 0:
                return string();
            case 1:
                return number();
            case 2:
                // The misspelled nul and tru give invalid literals.
                return std::vector<std::string>{"true", "false", "null", "nul", "tru"}[pick(5)];
            case 3: {
                std::string text = "[" + blanks();
                for (std::size_t i = 0, n = pick(4); i < n; ++i)
                    text += (i ? "," : "") + blanks() + value(depth + 1) + blanks();
                return text + "]";
            }
            default: {
                std::string text = "{" + blanks();
                for (std::size_t i = 0, n = pick(4); i < n; ++i)
                    text += (i ? "," : "") + blanks() + (pick(5) ? string() : "\"k\"") + blanks() +
                            ":" + blanks() + value(depth + 1);
                return text + "}";
            }
        }
    }

    std::string string() {
        // Pieces mix escapes the format allows, invalid ones such as \x and a lone surrogate
        // escape, a raw control character, and raw non-ASCII byte sequences. Up to four pieces
        // make one string.
        static const std::vector<std::string> pieces = {"a",
                                                        "Data/x.bin",
                                                        " ",
                                                        "\\\"",
                                                        "\\\\",
                                                        "\\/",
                                                        "\\n",
                                                        "\\t",
                                                        "\\b",
                                                        "\\f",
                                                        "\\r",
                                                        "\\u00e9",
                                                        "\\ud83d\\ude00",
                                                        "\\ud800",
                                                        "\\x",
                                                        "\x7f",
                                                        "\x1f",
                                                        "caf\xc3\xa9",
                                                        "\xe2\x82\xac",
                                                        "\xf0\x9f\x98\x80",
                                                        "\xc0\xaf",
                                                        "\xed\xa0\x80",
                                                        "\xf4\x90\x80\x80",
                                                        "\xe2\x82",
                                                        "\xff"};
        std::string text = "\"";
        for (std::size_t i = 0, n = pick(5); i < n; ++i)
            text += pieces[pick(pieces.size())];
        return text + "\"";
    }

    std::string number() {
        // Besides plain forms, this list has the invalid 01, -, 1. and .5, and values at and just
        // past the limits of 64-bit signed and unsigned integers.
        static const std::vector<std::string> numbers = {"0",
                                                         "-0",
                                                         "7",
                                                         "-12",
                                                         "01",
                                                         "-",
                                                         "1.5",
                                                         "2e3",
                                                         "1E-2",
                                                         "123456789012345678",
                                                         "-123456789012345678",
                                                         "1234567890123456789",
                                                         "18446744073709551615",
                                                         "18446744073709551616",
                                                         "-9223372036854775808",
                                                         "-9223372036854775809",
                                                         "1.",
                                                         ".5"};
        return numbers[pick(numbers.size())];
    }

    std::mt19937 m_random;
};

TEST(ParseOrdered, ReadsEveryTextAsTheLibrarysParserDoes) {
    // Whichever way a text is read, the answer is the library's: the same
    // value of the same types, or the same error with its text.
    using J = nlohmann::ordered_json;
    // Runs one parse and returns its value, or no value with the exception's text, so both readers
    // can be compared by result and by message.
    const auto outcome = [](auto parse) -> std::pair<std::optional<J>, std::string> {
        try {
            return {parse(), ""};
        } catch (const J::exception& error) {
            return {std::nullopt, error.what()};
        }
    };
    JsonishText texts(11);
    int quick = 0;
    // Reads 40000 texts from seed 11. ASSERT stops at the first text where the readers differ, and
    // the message prints that text.
    for (int round = 0; round < 40000; ++round) {
        const std::string text = texts.next();
        const auto ours = outcome([&] { return parseOrdered(text); });
        const auto library = outcome([&] { return J::parse(text); });
        ASSERT_EQ(ours.second, library.second) << text;
        // Equal messages that are empty mean both readers succeeded, so library.first holds a
        // value here too.
        if (ours.first) {
            ASSERT_TRUE(sameJson(*ours.first, *library.first)) << text;
        }
        // readsWithoutFallBack tells whether the quick reader handled the text alone; each true
        // adds 1.
        quick += readsWithoutFallBack(text);
    }
    // Both ways were taken often.
    EXPECT_GT(quick, 10000);
    EXPECT_LT(quick, 30000);
}

TEST(ParseOrdered, AManifestAsServersWriteItIsReadTheQuickWay) {
    const std::string manifest =
        R"({"server-version": "1.8.2", "exec": "velmora",)"
        "\n"
        R"( "files": {"Data/a.bin": {"hash": "3f5a", "path": "Data", "patches": ["a_3f5a_1"]},)"
        R"( "b.dll": {"hash": "9c1e", "common": true, "size": 1234}, "c": {"path": null}}})";
    // A manifest in the usual server shape, with plain strings, small integers, true and null, is
    // read without falling back.
    EXPECT_TRUE(readsWithoutFallBack(manifest));
    // The quick reading must equal the library's down to the number types.
    EXPECT_TRUE(sameJson(parseOrdered(manifest), nlohmann::ordered_json::parse(manifest)));
    // What it leaves to the library's reader.
    for (const std::string& other :
         std::vector<std::string>{R"({"size": 1.5})", R"(["\u00e9"])", "[1234567890123456789]",
                                  "\xef\xbb\xbf{}", std::string(65, '[') + std::string(65, ']')})
        EXPECT_FALSE(readsWithoutFallBack(other)) << other;
}

TEST(ParseHandingMembersOf, AReadThatFallsBackHandsEachMemberOnce) {
    // The quick reader hands "a" before it meets what it leaves to the
    // library's reader, which reads the whole text again.
    using J = nlohmann::ordered_json;
    for (const std::string text : {R"({"files": {"a": {"hash": "1"}, "b": {"size": 1.5}}})",
                                   R"({"files": {"a": {}, "b": "\u00e9"}, "x": 1})"}) {
        // Each text holds an entry the quick reader accepts before one it leaves to the library.
        // restart clears what was gathered, so after the second reading names holds a and b once
        // each. The returned document keeps files as an empty object, because its members went to
        // the handler.
        std::vector<std::string> names;
        const MemberHandler collect = [&](std::string&& name, J&&) { names.push_back(name); };
        const std::function<void()> restart = [&] { names.clear(); };
        const J rest = parseHandingMembersOf(text, "files", collect, restart);
        EXPECT_FALSE(readsWithoutFallBack(text));
        EXPECT_EQ(names, (std::vector<std::string>{"a", "b"})) << text;
        EXPECT_EQ(rest.at("files"), J::object()) << text;
    }
}

TEST(ParseMembers, HandsEachMemberOfTheRootObjectOnceItIsComplete) {
    using J = nlohmann::ordered_json;
    std::vector<std::pair<std::string, J>> members;
    const MemberHandler collect = [&](std::string&& name, J&& value) {
        members.emplace_back(std::move(name), std::move(value));
    };
    // parseMembers hands each root member as soon as it is complete. Unlike parseOrdered, a
    // repeated name is handed once for each time it appears.
    EXPECT_TRUE(parseMembers(
        R"({"z": 1, "a": {"y": [1, {"k": null}], "a": true}, "z": [2, []], "n": "x"})", collect));
    const std::vector<std::pair<std::string, J>> expected = {
        {"z", 1},
        {"a", J::parse(R"({"y": [1, {"k": null}], "a": true})")},
        {"z", J::parse("[2, []]")},  // a repeated name comes again
        {"n", "x"},
    };
    EXPECT_EQ(members, expected);

    // Other documents are no objects; broken ones are the parser's errors.
    members.clear();
    // A root that is not an object returns false and hands nothing, even when that root holds an
    // object.
    EXPECT_FALSE(parseMembers(R"([{"a": 1}])", collect));
    EXPECT_FALSE(parseMembers("7", collect));
    EXPECT_TRUE(members.empty());
    // Incomplete text throws. The nesting bound also holds inside a member: 65 arrays under the
    // root make 66 levels.
    EXPECT_THROW(parseMembers(R"({"a": 1, "b": )", collect), nlohmann::ordered_json::parse_error);
    EXPECT_THROW(
        parseMembers("{\"a\": " + std::string(65, '[') + std::string(65, ']') + "}", collect),
        nlohmann::ordered_json::parse_error);
}

TEST(ParseMembers, APiecewiseDocumentMeansWhatItsWholeTextMeans) {
    using J = nlohmann::ordered_json;
    using Members = std::vector<std::pair<std::string, J>>;
    // What a reading hands, or the error it ends with.
    struct Outcome {
        // Whether the root was an object, the members handed, and any error text; the defaulted ==
        // compares all three.
        bool object = false;
        Members members;
        std::string error;
        bool operator==(const Outcome&) const = default;
    };
    // Runs one reading with a collecting handler. A thrown error keeps the members handed before
    // it, so the comparison also checks that both readings hand the same members before they fail.
    const auto outcome = [](const auto& parse) {
        Outcome out;
        const MemberHandler collect = [&](std::string&& name, J&& value) {
            out.members.emplace_back(std::move(name), std::move(value));
        };
        try {
            out.object = parse(collect);
        } catch (const J::exception& error) {
            out.error = error.what();
        }
        return out;
    };
    std::string large = "{";
    // 3000 members, each holding a 64-character string, with names i % 2500 so the last 500 repeat
    // earlier ones. The text is far longer than one 4096-byte piece.
    for (int i = 0; i < 3000; ++i)
        large += (i ? ", \"" : "\"") + std::to_string(i % 2500) + "/a.bin\": [" +
                 std::to_string(i) + ", 17, \"" + std::string(64, 'a' + i % 6) + "\"]";
    large += "}";
    // Besides the large one, the documents cover blanks around the root, roots that are not
    // objects, text cut short, text followed by more text or by a NUL, stray leading bytes, an
    // empty text, and nesting past the bound.
    const std::vector<std::string> documents = {
        large,
        R"({"z": 1, "a": {"y": [1, {"k": null}], "a": true}, "z": [2, []], "n": "x\u00e9"})",
        "{}",
        " \t{\"a\": 1}\n ",
        "[1, 2]",
        "7",
        R"({"a": 1, "b": )",
        "{\"a\": 1} x",
        std::string("{\"a\": 1}\0{\"b\": 2}", 17),
        "\xff\xfe{}",
        "",
        "{\"a\": " + std::string(65, '[') + std::string(65, ']') + "}",
    };
    // Pieces of every size the reader can be given, also pieces cut short.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                    std::numeric_limits<std::size_t>::max()}) {
        // The piece sizes are 1, 7, 4096 and the largest size_t. With the last one, each read is
        // limited only by the buffer size the reader asks for.
        for (const auto& document : documents) {
            std::size_t at = 0;
            int readsAfterEnd = 0;
            // Fills at most size bytes and returns how many. A return of 0 marks the end of the
            // text.
            const ReadPiece read = [&](char* buffer, std::size_t size) {
                // document.size() - at cannot wrap, since at never passes the size.
                const std::size_t n = std::min({size, piece, document.size() - at});
                // Counts the reads asked for after every byte was given. The check below lets the
                // reader ask once more to see the 0, but not again.
                if (n == 0 && at == document.size())
                    ++readsAfterEnd;
                std::copy_n(document.data() + at, n, buffer);
                at += n;
                return n;
            };
            const Outcome whole = outcome([&](const MemberHandler& m) {
                // The whole text, read through the string_view overload, is the reference that the
                // piecewise reading must match exactly.
                return parseMembers(std::string_view(document), m);
            });
            const Outcome pieces =
                outcome([&](const MemberHandler& m) { return parseMembers(read, m); });
            EXPECT_EQ(pieces, whole) << "piece " << piece << ": " << document.substr(0, 40);
            EXPECT_LE(readsAfterEnd, 1) << document.substr(0, 40);
        }
    }
}

// An entry as one line of text, every field the run reads.
std::string describe(const ManifestEntry& entry) {
    // Appends a flag or value for each field that is set, in a fixed order, so two tables compare
    // as lists of lines.
    std::string text = std::string(entry.name) + " |";
    if (entry.notObject)
        text += " not-an-object";
    if (entry.hasPath)
        text += " path=" + std::string(entry.path);
    if (entry.pathNotText)
        text += " path-not-text";
    if (entry.hasHash)
        text += " hash=" + std::string(entry.hash);
    // When the hash is not text, hash holds the value's JSON text, such as 5 or {"b":[1]} in the
    // cases below.
    if (entry.hashNotText)
        text += " hash-not-text=" + std::string(entry.hash);
    // Indexed by the patches field cast to int, so these texts must follow that enum's order. The
    // first is empty, for no patches.
    static const char* kinds[] = {"", " patches", " patches-not-a-list", " patch-name-not-text"};
    text += kinds[static_cast<int>(entry.patches)];
    // Prints each of the patchCount names after the kind.
    for (std::uint32_t i = 0; i < entry.patchCount; ++i)
        text += " " + std::string(entry.patchNames[i]);
    if (entry.common)
        text += " common";
    return text;
}

std::vector<std::string> described(const ManifestFiles& files) {
    // One line per entry, in the table's own order, so a comparison checks order too.
    std::vector<std::string> lines;
    for (const auto& entry : files)
        lines.push_back(describe(entry));
    return lines;
}

TEST(ManifestFiles, KeepsWhatTheRunReadsOfEachValueType) {
    using J = nlohmann::ordered_json;
    const std::string large(40000, 'n');  // larger than a block of texts
    // Each case puts one value under the name f and gives the line describe must print. Note that
    // "common": "no" counts as common because a non-empty string is true, and a null hash or path
    // counts as absent while an empty string is kept.
    const std::vector<std::pair<J, std::string>> cases = {
        {J::parse(R"({"hash": "abc", "path": "d\\e", "patches": ["p_1_2", "q"], "common": 1})"),
         "f | path=d\\e hash=abc patches p_1_2 q common"},
        {J::parse(R"({"hash": null, "path": null, "patches": [], "common": 0})"), "f |"},
        {J::parse(R"({"hash": "", "path": ""})"), "f | path= hash="},
        {J::parse(R"({"hash": 5, "path": false, "patches": "p_1_2"})"),
         "f | hash-not-text=5 patches"},
        {J::parse(R"({"hash": {"b": [1]}, "path": 7, "patches": {"a": 1}})"),
         "f | path-not-text hash-not-text={\"b\":[1]} patches-not-a-list"},
        {J::parse(R"({"patches": ["a", 3], "common": "no"})"), "f | patch-name-not-text common"},
        {J::parse(R"({"path": ["x"], "patches": true})"), "f | path-not-text patches-not-a-list"},
        {J{{"hash", large}, {"patches", J::array({large, "x"})}},
         "f | hash=" + large + " patches " + large + " x"},
        // False entries have no members; other values are no objects.
        {J(nullptr), "f |"},
        {J(0), "f |"},
        {J::object(), "f |"},
        {J(""), "f |"},
        {J(3), "f | not-an-object"},
        {J::array({1}), "f | not-an-object"},
        {J("x"), "f | not-an-object"},
    };
    for (const auto& [value, expected] : cases) {
        // A single member of the files object must give exactly one entry.
        const ManifestFiles files(J{{"f", value}});
        ASSERT_EQ(files.size(), 1u) << value.dump();
        EXPECT_EQ(describe(*files.begin()), expected) << value.dump();
    }
    // A files value that is not an object gives an empty table.
    EXPECT_TRUE(ManifestFiles(J::array({"f"})).empty());
}

TEST(ReadPatchManifest, TheSameEntriesAsTheParsedDocumentWithoutItsTree) {
    using J = nlohmann::ordered_json;
    // Many entries, some repeated (first place, last value) and of every
    // shape, beside other members of the root.
    std::string text = R"({"exec": "game", "files": {)";
    for (int i = 0; i < 20000; ++i) {
        // Names repeat for each i from 15000 on, leaving 15000 entries. Because 15000 % 4 is 0, a
        // repeat has the same shape as the entry it replaces.
        const int n = (i * 7919) % 15000;
        text += (i ? ",\"" : "\"") + std::string("d/f") + std::to_string(n) + "\": ";
        // The four shapes cycle: a text hash with a path; a list hash with one patch; null; and a
        // path that is not text, with common set and a numeric patch name.
        switch (i % 4) {
            case 0:
                text += R"({"hash": ")" + std::to_string(i) + R"(", "path": "d"})";
                break;
            case 1:
                text += R"({"hash": [)" + std::to_string(i) + R"(], "patches": ["a_b_c"]})";
                break;
            case 2:
                text += "null";
                break;
            default:
                text += R"({"path": {"p": 1}, "common": true, "patches": [1]})";
        }
    }
    text += R"(}, "server-version": "1.2"})";
    // readPatchManifest gives the files table and the rest of the document separately. The test
    // holds both to the tree parseOrdered builds, entry for entry.
    const PatchManifest read = readPatchManifest(text);
    const J parsed = parseOrdered(text);
    EXPECT_EQ(read.files.size(), 15000u);
    EXPECT_EQ(described(read.files), described(ManifestFiles(parsed["files"])));
    // The expected document keeps files in its place, but as an empty object.
    J without = parsed;
    without["files"] = J::object();
    EXPECT_EQ(read.document, without);

    // A repeated "files" takes its last value; one that is no object stays
    // in the document for the run to refuse.
    const auto again = readPatchManifest(
        R"({"files": {"a": {"hash": "1"}, "b": null}, "x": 1, "files": {"c": {}, "a": {}}})");
    // The second files replaces the first whole, so a and b from the first are gone and the table
    // lists c then a, in the last value's order. files keeps its first place, before x.
    EXPECT_EQ(described(again.files), (std::vector<std::string>{"c |", "a |"}));
    EXPECT_EQ(again.document, J::parse(R"({"files": {}, "x": 1})"));
    const auto list = readPatchManifest(R"({"files": {"a": {}}, "files": [{"b": {}}]})");
    // A last files that is a list stays in the document as given, and the earlier object is
    // dropped.
    EXPECT_EQ(list.document, J::parse(R"({"files": [{"b": {}}]})"));
    // Deeper members of that name are plain members.
    const auto nested = readPatchManifest(R"({"x": {"files": {"a": {}}}})");
    EXPECT_TRUE(nested.files.empty());
    EXPECT_EQ(nested.document, J::parse(R"({"x": {"files": {"a": {}}}})"));

    // The parser's errors, nesting bound included.
    const std::vector<std::string> broken = {
        R"({"files": {"a": )", R"({"files": {"a": {}},})",
        "{\"files\": {\"a\": " + std::string(63, '[') + std::string(63, ']') + "}}"};
    // The last text nests 63 arrays inside the root, files and a, making 65 levels, one past the
    // bound.
    for (const auto& bad : broken)
        EXPECT_THROW(readPatchManifest(bad), nlohmann::ordered_json::parse_error) << bad;
}

// Unpacks a whole file through the reader.
struct Unpacked {
    // Everything read before the end or the failure.
    std::string data;
    // Set only when a read returned an error; left empty when the reader reached its end.
    std::optional<Bzip2Reader::Failure> failure;
};

// Writes the bytes to a temporary file, opens it and reads it through Bzip2Reader 1000 bytes at a
// time. A read of 0 ends the loop; an error records its kind and stops, keeping the data read so
// far.
Unpacked unpack(const std::string& compressed) {
    TempDir dir;
    const fs::path file = dir.write("in.bz2", compressed);
    OsFile input;
    // openRead gives a false value when it succeeds, so this expects the open to work.
    EXPECT_FALSE(input.openRead(file.string()));
    Bzip2Reader reader(input);
    Unpacked result;
    std::vector<char> block(1000);
    for (;;) {
        const auto got = reader.read(block.data(), block.size());
        if (!got) {
            result.failure = got.error().kind;
            return result;
        }
        // Zero bytes means the end of all the streams in the file.
        if (got.value() == 0)
            return result;
        result.data.append(block.data(), got.value());
    }
}

TEST(Bzip2Reader, StreamsTrailingDataAndDamage) {
    using F = Bzip2Reader::Failure;
    const std::string first = test::pattern(70000, 1);
    const std::string second = test::pattern(3000, 2);
    const std::string one = test::bz2(first);

    // Two streams back to back read as one, with their data joined in order.
    auto both = unpack(one + test::bz2(second));
    EXPECT_FALSE(both.failure);
    EXPECT_EQ(both.data, first + second);

    // Bytes after a complete stream that do not start another one are ignored rather than
    // reported.
    auto trailing = unpack(one + "garbage after the stream");
    EXPECT_FALSE(trailing.failure);
    EXPECT_EQ(trailing.data, first);

    // A stream holding nothing reads as empty, without failure.
    auto empty = unpack(test::bz2(""));
    EXPECT_FALSE(empty.failure);
    EXPECT_EQ(empty.data, "");

    // A stream missing its last 20 bytes and a file with no bytes both count as truncated. Text
    // that is not bzip2, or a stream with a changed middle byte, counts as invalid.
    EXPECT_EQ(unpack(one.substr(0, one.size() - 20)).failure, F::Truncated);
    EXPECT_EQ(unpack("").failure, F::Truncated);
    EXPECT_EQ(unpack("this is not bzip2 data").failure, F::InvalidData);
    std::string damaged = one;
    // XOR with 0x55 flips four bits of the middle byte, which lies well inside the compressed
    // data.
    damaged[damaged.size() / 2] ^= 0x55;
    EXPECT_EQ(unpack(damaged).failure, F::InvalidData);
}

}  // namespace
}  // namespace launcher::patcher
