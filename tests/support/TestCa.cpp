/*
 * Makes a throwaway certificate authority in a temporary folder by running the openssl
 * command-line tool. The constructor writes a minimal `openssl ca` configuration and an empty
 * index. It then makes an EC P-256 key, a request with a unique subject, and a self-signed CA
 * certificate. issue() writes an extensions file for each leaf, makes a key and a request, has the
 * CA sign it with the same validity window, and converts the result to DER. A tool that does not
 * start, crashes or exits nonzero becomes std::runtime_error carrying its standard error. Each
 * leaf gets its own numbered file names.
 */
#include "tests/support/TestCa.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <stdexcept>

namespace launcher::test {

namespace {

// Applies to starting and to finishing separately, so one call can wait up to twice this.
constexpr int kToolTimeoutMs = 30'000;

// Runs `openssl` with these arguments (no shell) in `folder`.
void runOpenssl(const std::filesystem::path& folder, const QStringList& arguments) {
    QProcess tool;
    tool.setWorkingDirectory(QString::fromStdString(folder.string()));
    // QProcess passes the arguments as a list without a shell, so paths with spaces need no
    // quoting.
    tool.start(QStringLiteral("openssl"), arguments);
    if (!tool.waitForStarted(kToolTimeoutMs))
        throw std::runtime_error("cannot start openssl: " + tool.errorString().toStdString());
    // A crash and a nonzero exit code both count as failure; the tool's standard error goes into
    // the message.
    if (!tool.waitForFinished(kToolTimeoutMs) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() +
                                 " failed: " + tool.readAllStandardError().toStdString());
    }
}

// openssl's time format, in UTC.
std::string asn1Time(std::chrono::system_clock::time_point when) {
    // gmtime_r fills the local tm instead of a shared static one.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    // Four-digit year, then month, day, hour, minute and second, followed by Z for UTC; 15
    // characters fit easily in 32 bytes.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
    return text;
}

QStringList validity() {
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::hours(24);
    // The start lies a day in the past, so a clock slightly behind still accepts the certificate;
    // the end is 29 days from now, 30 days after the start.
    return {QStringLiteral("-startdate"), QString::fromStdString(asn1Time(now - day)),
            QStringLiteral("-enddate"), QString::fromStdString(asn1Time(now - day + 30 * day))};
}

bool isIpAddress(const std::string& name) {
    // The buffer is sized for IPv6, which is also large enough for IPv4.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

QString path(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    QFile out(path(file));
    // A write that stores fewer bytes than given counts as a failure.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write " + file.string());
}

std::string readBytes(const std::filesystem::path& file) {
    QFile in(path(file));
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.string());
    return in.readAll().toStdString();
}

std::string uniqueTag() {
    // The counter keeps tags distinct within the process even if two random draws repeat; the
    // random part sets apart different processes.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return std::to_string(random()) + "-" + std::to_string(counter++);
}

// rand_serial gives each certificate a random serial, unique_subject = no allows the same subject
// twice, copy_extensions = none keeps a request's extensions out so only the named section
// applies, and the policy demands only a common name.
constexpr const char* kCaConfig = R"([ca]
default_ca = testca
[testca]
database = ./index.txt
new_certs_dir = ./issued
rand_serial = yes
default_md = sha256
policy = anything
unique_subject = no
email_in_dn = no
copy_extensions = none
[anything]
commonName = supplied
[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
)";

}  // namespace

// QTemporaryDir replaces the XXXXXX tail and removes the folder with the object.
TestCa::TestCa() : m_dir(QDir::tempPath() + "/velmora-ca-XXXXXX") {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder for the test CA");
    const auto folder = this->folder();
    // `openssl ca` needs the new_certs_dir folder and the database file from the configuration to
    // exist before its first signing.
    std::filesystem::create_directories(folder / "issued");
    writeBytes(folder / "index.txt", "");
    writeBytes(folder / "ca.cnf", kCaConfig);
    m_keyPath = folder / "ca.key";
    m_certPath = folder / "ca.pem";

    runOpenssl(folder, {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-out", path(m_keyPath)});
    runOpenssl(folder,
               {"req", "-new", "-key", path(m_keyPath), "-subj",
                QString::fromStdString("/CN=Velmora Test CA " + uniqueTag()), "-out", "ca.csr"});
    // -selfsign signs the request with its own key, and the v3_ca section makes the result a CA
    // that may sign certificates.
    runOpenssl(folder, QStringList{"ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile",
                                   path(m_keyPath), "-in", "ca.csr", "-out", path(m_certPath),
                                   "-extensions", "v3_ca", "-notext"}
                           << validity());
}

std::filesystem::path TestCa::folder() const {
    return m_dir.path().toStdString();
}

std::string TestCa::certPem() const {
    return readBytes(m_certPath);
}

TestLeaf TestCa::issue(const std::vector<std::string>& names) {
    // An empty list is rejected before any file is written or the counter moves.
    if (names.empty())
        throw std::invalid_argument("a leaf certificate needs at least one name");
    const auto folder = this->folder();
    // The pre-increment makes the first leaf "leaf1", so files of later leaves never overwrite
    // earlier ones.
    const std::string stem = "leaf" + std::to_string(++m_issued);

    std::string altNames;
    for (const auto& name : names) {
        if (!altNames.empty())
            altNames += ", ";
        altNames += (isIpAddress(name) ? "IP:" : "DNS:") + name;
    }
    writeBytes(folder / (stem + ".ext"),
               "[v3_leaf]\n"
               "basicConstraints = critical, CA:FALSE\n"
               "keyUsage = critical, digitalSignature\n"
               "extendedKeyUsage = serverAuth\n"
               "subjectKeyIdentifier = hash\n"
               "authorityKeyIdentifier = keyid\n"
               "subjectAltName = " +
                   altNames + "\n");

    TestLeaf leaf;
    leaf.keyPem = folder / (stem + ".key");
    leaf.certPem = folder / (stem + ".pem");
    const auto der = folder / (stem + ".der");
    const QString request = QString::fromStdString(stem + ".csr");

    runOpenssl(folder, {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-out", path(leaf.keyPem)});
    runOpenssl(folder,
               {"req", "-new", "-key", path(leaf.keyPem), "-subj",
                QString::fromStdString("/CN=" + names.front().substr(0, 64)), "-out", request});
    runOpenssl(
        folder,
        QStringList{"ca", "-batch", "-config", "ca.cnf", "-cert", path(m_certPath), "-keyfile",
                    path(m_keyPath), "-in", request, "-out", path(leaf.certPem), "-extfile",
                    QString::fromStdString(stem + ".ext"), "-extensions", "v3_leaf", "-notext"}
            << validity());
    // The PEM file is converted to DER and read back, so both forms describe the same certificate.
    runOpenssl(folder, {"x509", "-in", path(leaf.certPem), "-outform", "DER", "-out", path(der)});
    leaf.certDer = readBytes(der);
    return leaf;
}

}  // namespace launcher::test
