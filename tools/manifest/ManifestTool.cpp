/*
 * Implements velmora-manifest's commands behind runManifestTool: keygen, public-key, sign and
 * verify. Seeds pass only through files and through Seed objects that wipe themselves. sign parses
 * a manifest, reserializes it to canonical bytes, signs those, checks the signature with the
 * seed's own public key, and only then writes the .json and .sig pair through replace_together.
 * verify decodes a comma-separated key list, filters it with usable_keys, and checks the files
 * with the same manifest::verify that sign uses. Failures print through fail (exit 1) or usage
 * (exit 2), and FileDescriptor closes each descriptor on every early return.
 */
#include "tools/manifest/ManifestTool.h"

#include "launcher/text/Ascii.h"
#include "launcher/update/manifest/ManifestText.h"
#include "launcher/update/manifest/UpdateManifest.h"
#include "launcher/update/manifest/ed25519.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace launcher::tools {
namespace {

namespace manifest = launcher::UpdateManifest;

// The launcher refuses larger files, so there is no point in signing them.
constexpr std::size_t MANIFEST_MAX_BYTES = 65536;
// The cap on a signature file read by verify.
constexpr std::size_t SIGNATURE_MAX_BYTES = 65536;

constexpr const char* HELP = R"(Usage: velmora-manifest COMMAND ARGUMENTS...

Makes signing keys for the launcher's update manifests, signs manifests and
checks them. A private key is a 32-byte Ed25519 seed kept in a file; it is
only ever read from that file, never from the command line or the
environment, and never printed.

Commands:
  keygen SEED_FILE
      Makes a new key. Writes its 32-byte seed to SEED_FILE, which must not
      exist yet and is created readable and writable by its owner only
      (mode 0600), and prints the public key: 64 lower-case hexadecimal
      characters, the value for VELMORA_UPDATE_PUBLIC_KEY.

  public-key SEED_FILE
      Prints the public key of the seed in SEED_FILE.

  sign SEED_FILE MANIFEST_FILE OUT_DIR
      Reads a manifest (a JSON file of at most 65536 bytes, in any layout),
      checks it as the launcher does, and writes the two files to publish:
      OUT_DIR/<channel>.json, the manifest's canonical bytes, and
      OUT_DIR/<channel>.json.sig, the base64 signature of those bytes and a
      line feed. Existing files are replaced. Prints the two paths.

  verify PUBLIC_KEYS MANIFEST_FILE SIGNATURE_FILE
      Checks, as the launcher does, that SIGNATURE_FILE holds a signature of
      the exact bytes of MANIFEST_FILE by one of PUBLIC_KEYS (64 hexadecimal
      characters each, several joined by commas) and that the manifest is
      well-formed. Prints "valid <channel> manifest" or the reason why not.

  help, --help, -h
      Prints this text.

Exit status: 0 done, 1 failed, 2 wrong usage.
)";

// Flushing after each message keeps standard output and standard error in order when both go to
// one terminal.
void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

int fail(std::string_view message) {
    print(stderr, "velmora-manifest: " + std::string(message) + "\n");
    return EXIT_FAILED;
}

int usage(std::string_view message) {
    print(stderr, "velmora-manifest: " + std::string(message) +
                      "\nTry 'velmora-manifest --help' for more information.\n");
    return EXIT_USAGE;
}

// Must be called right after the failing system call, before anything else can change errno.
std::string os_error(std::string_view what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Owns one POSIX descriptor, with a negative value meaning none; it cannot be copied, so the
// descriptor is closed once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now, for the callers that must know whether closing worked.
    bool close() {
        // m_fd is cleared before closing so that the destructor does not close the same number
        // again.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Reads up to `size` bytes; the count read, or -1 with errno set.
ssize_t read_up_to(int fd, std::uint8_t* buffer, std::size_t size) {
    // Loops because read may return fewer bytes than asked: EINTR is retried and 0 means end of
    // file, so asking 33 bytes of a 32-byte file returns 32.
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, buffer + total, size - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure so that the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file, or an error when it cannot be read or holds more than
// max_bytes.
Expected<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return Expected<std::string>::failure(os_error("cannot open", path));
    // One byte more than the cap is read so that a file of exactly max_bytes passes while one of
    // 65537 bytes, for a cap of 65536, is refused.
    std::string content(max_bytes + 1, '\0');
    const ssize_t n =
        read_up_to(fd.get(), reinterpret_cast<std::uint8_t*>(content.data()), content.size());
    if (n < 0)
        return Expected<std::string>::failure(os_error("cannot read", path));
    if (static_cast<std::size_t>(n) > max_bytes) {
        return Expected<std::string>::failure(path + " is larger than " +
                                              std::to_string(max_bytes) + " bytes");
    }
    content.resize(static_cast<std::size_t>(n));
    return content;
}

// A private key in memory, wiped when it goes.
struct Seed {
    std::array<std::uint8_t, ed25519::SECRET_BYTES> bytes{};
    Seed() = default;
    Seed(const Seed&) = delete;
    Seed& operator=(const Seed&) = delete;
    ~Seed() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::optional<std::string> read_seed(const std::string& path, Seed& seed) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return os_error("cannot open", path);
    // One byte larger than a seed, so that a file of 33 bytes or more is told apart from a 32-byte
    // one.
    std::array<std::uint8_t, ed25519::SECRET_BYTES + 1> buffer{};
    const ssize_t n = read_up_to(fd.get(), buffer.data(), buffer.size());
    if (n < 0)
        return os_error("cannot read", path);
    // The first 32 bytes are copied before the size check; the local buffer is wiped either way,
    // and Seed wipes its own copy when it goes.
    std::copy_n(buffer.begin(), seed.bytes.size(), seed.bytes.begin());
    OPENSSL_cleanse(buffer.data(), buffer.size());
    // A 31-byte file or a 33-byte file are both refused here.
    if (static_cast<std::size_t>(n) != ed25519::SECRET_BYTES)
        return path + " does not hold a key: a seed file is exactly 32 bytes";
    return std::nullopt;
}

// Creates `path`, which must not exist, readable by its owner only.
std::optional<std::string> write_secret_file(const std::string& path, std::string_view bytes) {
    // O_EXCL refuses a path that exists, and O_NOFOLLOW refuses a symbolic link as the final
    // component.
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return os_error("cannot create", path);
    // The creation mode passes through the umask; make sure the owner can
    // read it back and nobody else can.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), bytes) &&
                         ::fsync(fd.get()) == 0 && fd.close();
    // On any failure the half-written file is removed so that no partial seed stays behind.
    if (!written) {
        // The message is built before unlink so that errno still belongs to the call that failed.
        const std::string error = os_error("cannot write", path);
        ::unlink(path.c_str());
        return error;
    }
    return std::nullopt;
}

// Writes `path`.part, on the disk, to replace `path` later.
std::optional<std::string> write_part(const std::string& path, std::string_view bytes) {
    const std::string part = path + ".part";
    FileDescriptor fd(
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid())
        return os_error("cannot create", part);
    // fsync comes before close so that the bytes are on disk before the rename publishes them.
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
        const std::string error = os_error("cannot write", part);
        ::unlink(part.c_str());
        return error;
    }
    return std::nullopt;
}

// Replaces each file of `files` (path and bytes) through its ".part", all
// of them written before any is replaced: a failed write leaves the files
// that are published together as they were.
std::optional<std::string> replace_together(
    const std::vector<std::pair<std::string, std::string_view>>& files) {
    // Unlinks the .part of every file, including the ones not yet written.
    const auto remove_parts = [&files] {
        for (const auto& [path, bytes] : files)
            ::unlink((path + ".part").c_str());
    };
    for (const auto& [path, bytes] : files) {
        if (auto error = write_part(path, bytes)) {
            remove_parts();
            return error;
        }
    }
    // The renames start only after every .part exists, and they run in the order given.
    for (const auto& [path, bytes] : files) {
        if (::rename((path + ".part").c_str(), path.c_str()) != 0) {
            const std::string error = os_error("cannot replace", path);
            remove_parts();
            return error;
        }
    }
    return std::nullopt;
}

// 64 hexadecimal characters as 32 bytes.
std::optional<std::string> decode_key(std::string_view text) {
    // The length is checked before decoding, and the decoded size is checked again.
    if (text.size() != 2 * ed25519::PUBLIC_KEY_BYTES)
        return std::nullopt;
    auto key = manifest_text::hex_decode(text);
    if (!key || key->size() != ed25519::PUBLIC_KEY_BYTES)
        return std::nullopt;
    return key;
}

std::string public_key_hex(const ed25519::PublicKey& key) {
    return text::hexLower(key);
}

int keygen(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return usage("keygen takes one argument: SEED_FILE");
    Seed seed;
    // The seed comes from OpenSSL's generator for private values.
    if (RAND_priv_bytes(seed.bytes.data(), static_cast<int>(seed.bytes.size())) != 1)
        return fail("the system's random source failed");
    // The public key is derived before the file is created, so a failure here leaves no seed file
    // behind.
    const Expected<ed25519::PublicKey> key = ed25519::public_key(seed.bytes);
    if (!key)
        return fail(key.error());
    const std::string_view bytes(reinterpret_cast<const char*>(seed.bytes.data()),
                                 seed.bytes.size());
    // The file holds the 32 raw seed bytes, which is the exact size that read_seed requires.
    if (auto error = write_secret_file(args[0], bytes))
        return fail(*error);
    print(stdout, public_key_hex(key.value()) + "\n");
    return EXIT_OK;
}

int public_key(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return usage("public-key takes one argument: SEED_FILE");
    Seed seed;
    if (auto error = read_seed(args[0], seed))
        return fail(*error);
    const Expected<ed25519::PublicKey> key = ed25519::public_key(seed.bytes);
    if (!key)
        return fail(key.error());
    print(stdout, public_key_hex(key.value()) + "\n");
    return EXIT_OK;
}

int sign(const std::vector<std::string>& args) {
    if (args.size() != 3)
        return usage("sign takes three arguments: SEED_FILE MANIFEST_FILE OUT_DIR");
    const std::string& manifest_path = args[1];
    const Expected<std::string> input = read_file(manifest_path, MANIFEST_MAX_BYTES);
    if (!input)
        return fail(input.error());
    const Expected<manifest::Json, ManifestError> parsed = manifest::parse(input.value());
    if (!parsed)
        return fail(manifest_path + ": " + parsed.error().what());
    // The canonical bytes, not the input text, are what is signed and published, so the input's
    // layout does not matter.
    const Expected<std::string, ManifestError> data = manifest::serialize(parsed.value());
    if (!data)
        return fail(manifest_path + ": " + data.error().what());
    // The cap is checked again on the canonical bytes, because those are the bytes that are
    // published.
    if (data.value().size() > MANIFEST_MAX_BYTES)
        return fail(manifest_path + ": the written manifest is larger than 65536 bytes");

    // The seed is read only after the manifest has passed its checks, so a bad manifest fails
    // without touching the key file.
    Seed seed;
    if (auto error = read_seed(args[0], seed))
        return fail(*error);
    const Expected<std::string> signature = manifest::sign(data.value(), seed.bytes);
    if (!signature)
        return fail(signature.error());
    const Expected<ed25519::PublicKey> key = ed25519::public_key(seed.bytes);
    if (!key)
        return fail(key.error());
    // What the launcher will do with the two files, before they exist.
    const std::string key_bytes(key.value().begin(), key.value().end());
    // The new signature is checked against the seed's own public key, and nothing is written
    // unless that check passes.
    const auto check = manifest::verify(data.value(), signature.value(), {key_bytes});
    if (!check)
        return fail(std::string("the signed manifest does not verify: ") + check.error().what());

    // A validated channel is one of two plain names.
    const std::string channel = parsed.value()["channel"].get<std::string>();
    // The output names come from the manifest's channel, so signing replaces the pair published
    // for that channel.
    const std::string json_path = args[2] + "/" + channel + ".json";
    const std::string sig_path = json_path + ".sig";
    // The manifest comes first in the list and the signature second.
    if (auto error = replace_together({{json_path, data.value()}, {sig_path, signature.value()}}))
        return fail(*error);
    print(stdout, json_path + "\n" + sig_path + "\n");
    return EXIT_OK;
}

int verify(const std::vector<std::string>& args) {
    if (args.size() != 3)
        return usage("verify takes three arguments: PUBLIC_KEYS MANIFEST_FILE SIGNATURE_FILE");
    std::vector<std::string> keys;
    // The list is split at commas, and an empty piece fails decode_key, so "KEY," with a trailing
    // comma ends with exit 2.
    std::string_view list = args[0];
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view text = list.substr(0, comma);
        const std::optional<std::string> key = decode_key(text);
        if (!key)
            return usage("a public key is 64 hexadecimal characters, not '" + std::string(text) +
                         "'");
        keys.push_back(*key);
        if (comma == list.npos)
            break;
        list.remove_prefix(comma + 1);
    }
    // usable_keys can report lines, which go to standard error, and its result replaces the
    // decoded list.
    keys = manifest::usable_keys(
        keys, [](std::string_view line) { print(stderr, std::string(line) + "\n"); });

    const Expected<std::string> data = read_file(args[1], MANIFEST_MAX_BYTES);
    if (!data)
        return fail(data.error());
    const Expected<std::string> signature = read_file(args[2], SIGNATURE_MAX_BYTES);
    if (!signature)
        return fail(signature.error());
    const auto result = manifest::verify(data.value(), signature.value(), keys);
    if (!result)
        return fail(result.error().what());
    // The reply's channel field names the manifest in the printed line.
    print(stdout, "valid " + result.value()["channel"].get<std::string>() + " manifest\n");
    return EXIT_OK;
}

}  // namespace

// The first argument picks the command and the rest are passed on to it; no arguments or an
// unknown command give exit 2.
int runManifestTool(const std::vector<std::string>& args) {
    if (args.empty())
        return usage("no command given");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "help" || command == "--help" || command == "-h") {
        print(stdout, HELP);
        return EXIT_OK;
    }
    if (command == "keygen")
        return keygen(rest);
    if (command == "public-key")
        return public_key(rest);
    if (command == "sign")
        return sign(rest);
    if (command == "verify")
        return verify(rest);
    return usage("unknown command '" + command + "'");
}

}  // namespace launcher::tools
