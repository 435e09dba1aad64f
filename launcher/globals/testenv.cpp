#include "launcher/globals/testenv.h"

#include "launcher/globals/Log.h"
#include "launcher/globals/UrlParts.h"
#include "launcher/text/Utf8.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <utility>

namespace fs = std::filesystem;

namespace launcher::testenv {
namespace {

// The file is written by hand and small; anything bigger is not one.
constexpr std::uintmax_t MAX_FILE_BYTES = 64 * 1024;
constexpr std::size_t MAX_HOST_NAME_LENGTH = 253;

// Why a file is ignored; outside values in it are escaped where they are
// put in, so the message goes into a log line as it is.
struct Invalid {
    std::string message;
};

// A JSON value as text: strings as they are, anything else as JSON.
std::string textForm(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Present and not empty: a missing key, null, false, zero, "" and empty
// containers all count as absent.
bool isSet(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return false;
    const nlohmann::json& value = *it;
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string() || value.is_array() || value.is_object())
        return !value.empty() && !(value.is_string() && value.get<std::string>().empty());
    return true;
}

std::string trim(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool isBareFileName(const std::string& name, Platform platform) {
    if (name.empty() || name == "." || name == "..")
        return false;
    if (platform == Platform::Windows) {
        if (name.find_first_of("/\\") != std::string::npos)
            return false;
        // "C:name" names a file relative to another drive's folder.
        if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
            return false;
        return true;
    }
    return name.find('/') == std::string::npos;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Invalid{"cannot open the file"};
    // One byte more than allowed tells a file that is too large.
    std::string text(MAX_FILE_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad())
        throw Invalid{"cannot read the file"};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MAX_FILE_BYTES)
        throw Invalid{"file is larger than " + std::to_string(MAX_FILE_BYTES) + " bytes"};
    return text;
}

TestEnvironment check(const std::string& folder, const fs::path& path, Platform platform) {
    const std::string text = readText(path);
    if (!text::isValidUtf8(text))
        throw Invalid{"the file is not UTF-8 text"};
    // The JSON reader would skip a byte-order mark; the file must not have one.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        throw Invalid{"unexpected UTF-8 byte-order mark"};

    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw Invalid{escapeControls(error.what())};
    }
    if (!document.is_object())
        throw Invalid{"not a JSON object"};

    std::string domain;
    if (const auto it = document.find("domain"); it != document.end())
        domain = textForm(*it);
    domain = toLower(trim(domain));
    while (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    // The regex engine recurses per character: a name longer than any host
    // name can be must not reach it.
    static const std::regex domainRe(DOMAIN_RE);
    if (domain.size() > MAX_HOST_NAME_LENGTH || !std::regex_match(domain, domainRe))
        throw Invalid{"domain must be a host name ending in .test, not " + quoteForLog(domain)};

    std::optional<std::string> bundle;
    if (isSet(document, "ca_bundle")) {
        const std::string name = textForm(document.at("ca_bundle"));
        if (!isBareFileName(name, platform))
            throw Invalid{"ca_bundle must be a file name in the same folder"};
        const fs::path bundlePath = fs::path(folder) / name;
        std::error_code error;
        if (!fs::is_regular_file(bundlePath, error))
            throw Invalid{"ca_bundle " + escapeControls(name) + " not found"};
        bundle = bundlePath.string();
    }

    std::optional<std::string> key;
    if (isSet(document, "update_public_key")) {
        const std::string value = toLower(trim(textForm(document.at("update_public_key"))));
        static const std::regex keyRe(KEY_RE);
        if (value.size() != 64 || !std::regex_match(value, keyRe))
            throw Invalid{"update_public_key must be 64 hex characters"};
        key = value;
    }
    return TestEnvironment(domain, bundle, key, folder);
}

}  // namespace

std::string config_folder(bool is_mac, const std::string& mac_data_dir, const std::string& argv0) {
    if (is_mac)
        return mac_data_dir;
    std::error_code error;
    fs::path program = fs::absolute(argv0.empty() ? fs::path(".") : fs::path(argv0), error);
    if (error)
        program = argv0;
    fs::path resolved = fs::weakly_canonical(program, error);
    if (error)
        resolved = program.lexically_normal();
    return resolved.parent_path().string();
}

Expected<TestEnvironment, NotUsed> try_load(const std::string& folder, Platform platform) {
    const fs::path path = fs::path(folder) / FILE_NAME;
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return Expected<TestEnvironment, NotUsed>::failure({false, {}});
    try {
        return check(folder, path, platform);
    } catch (const Invalid& invalid) {
        return Expected<TestEnvironment, NotUsed>::failure({true, invalid.message});
    }
}

std::optional<TestEnvironment> load(const std::string& folder, Platform platform) {
    auto found = try_load(folder, platform);
    if (found)
        return std::move(found).value();
    if (found.error().file_exists) {
        // Before the per-run log exists standard output is often discarded,
        // so the line is kept for that log as well.
        logEarlyLine(":TestEnvironment: Ignoring " +
                     escapeControls((fs::path(folder) / FILE_NAME).string()) + " (" +
                     found.error().reason + "); using the live servers.");
    }
    return std::nullopt;
}

}  // namespace launcher::testenv
