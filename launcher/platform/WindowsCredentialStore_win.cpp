#include "launcher/platform/WindowsCredentialStore.h"

#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <memory>

// How entries lie in the Credential Manager:
//
// - One generic credential (CRED_TYPE_GENERIC) per entry, kept on this
//   machine for this user (CRED_PERSIST_LOCAL_MACHINE: it survives logging
//   off and does not roam).
// - Target name: "<service>:<username>", for example "Velmora:bob" or
//   "Velmora (TEST qa.velmora.test):bob". The older single saved login is
//   "LauncherCredentials:username" (its secret is the saved username) and
//   "LauncherCredentials:password" (its secret is the password). A service
//   name never holds ":", so every target belongs to one (service, username).
// - UserName: the username; CredentialBlob: the secret as UTF-8 bytes.
//
// The Credential Manager compares target names without regard to letter
// case: "Velmora:bob" and "Velmora:BOB" are one entry. namesMatch says so,
// and the saved logins rely on it not to delete a password just written.
//
// A listing asks for the generic targets "<service>:*" (a service name is
// "Velmora" or a test domain's, which holds no wildcard); the username is
// the rest of the target.

namespace launcher::platform {
namespace {

struct CredFreeDeleter {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
    void operator()(PCREDENTIALW* list) const { CredFree(list); }
};
struct LocalFreeDeleter {
    void operator()(wchar_t* text) const { LocalFree(text); }
};

std::wstring widen(const std::string& text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(const wchar_t* text, int length) {
    if (length <= 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// "<call> failed: <system text> (error <code>)", the system's text without
// its trailing line break.
CredentialError systemFailure(const char* call, DWORD code) {
    wchar_t* raw = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    std::unique_ptr<wchar_t, LocalFreeDeleter> owned(raw);
    std::string text = narrow(raw, static_cast<int>(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::string message = std::string(call) + " failed";
    if (!text.empty())
        message += ": " + text;
    message += " (error " + std::to_string(code) + ")";
    return CredentialError::failed(message);
}

std::optional<CredentialError> badService(const std::string& service) {
    if (service.find(':') != std::string::npos)
        return CredentialError::failed("the credential service name holds \":\"");
    return std::nullopt;
}

}  // namespace

std::wstring WindowsCredentialStore::targetName(const std::string& service,
                                                const std::string& username) {
    return widen(service + ":" + username);
}

CredentialRead WindowsCredentialStore::readEntry(const std::string& service,
                                                 const std::string& username) {
    if (auto problem = badService(service))
        return CredentialRead::failure(*problem);
    const std::wstring target = targetName(service, username);
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND)
            return std::optional<std::string>();
        return CredentialRead::failure(systemFailure("CredReadW", code));
    }
    const std::unique_ptr<CREDENTIALW, CredFreeDeleter> credential(raw);
    if (credential->CredentialBlobSize > MAX_SECRET_BYTES)
        return CredentialRead::failure(CredentialError::failed(
            "the stored secret is longer than " + std::to_string(MAX_SECRET_BYTES) + " bytes"));
    const auto* bytes = reinterpret_cast<const char*>(credential->CredentialBlob);
    return std::optional<std::string>(bytes ? std::string(bytes, credential->CredentialBlobSize)
                                            : std::string());
}

CredentialStatus WindowsCredentialStore::writeEntry(const std::string& service,
                                                    const std::string& username,
                                                    const std::string& secret) {
    if (auto problem = badService(service))
        return problem;
    std::wstring target = targetName(service, username);
    std::wstring user = widen(username);
    std::string blob = secret;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL written = CredWriteW(&credential, 0);
    const DWORD code = written ? ERROR_SUCCESS : GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    if (!written)
        return systemFailure("CredWriteW", code);
    return std::nullopt;
}

// The Credential Manager has nothing to unlock.
CredentialStatus WindowsCredentialStore::removeEntry(const std::string& service,
                                                     const std::string& username,
                                                     CredentialPrompt) {
    if (auto problem = badService(service))
        return problem;
    const std::wstring target = targetName(service, username);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND)
            return CredentialError::missing();
        return systemFailure("CredDeleteW", code);
    }
    return std::nullopt;
}

bool WindowsCredentialStore::namesMatch(const std::string& service, const std::string& a,
                                        const std::string& b) const {
    const std::wstring first = targetName(service, a);
    const std::wstring second = targetName(service, b);
    return CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

CredentialListing WindowsCredentialStore::listEntries(const std::string& service) {
    if (auto problem = badService(service))
        return CredentialListing::failure(*problem);
    const std::wstring prefix = targetName(service, std::string());
    const std::wstring filter = prefix + L"*";
    DWORD count = 0;
    PCREDENTIALW* raw = nullptr;
    if (!CredEnumerateW(filter.c_str(), 0, &count, &raw)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND)
            return CredentialEntries{};
        return CredentialListing::failure(systemFailure("CredEnumerateW", code));
    }
    const std::unique_ptr<PCREDENTIALW, CredFreeDeleter> list(raw);
    CredentialEntries entries;
    for (DWORD i = 0; i < count; ++i) {
        const CREDENTIALW* credential = list.get()[i];
        if (!credential || credential->Type != CRED_TYPE_GENERIC || !credential->TargetName)
            continue;
        // "<service>:" alone is the entry of an empty username, which another
        // tool may have written: ours too, to be removed.
        const std::wstring target = credential->TargetName;
        if (target.size() < prefix.size())
            continue;
        entries.names.push_back(narrow(target.c_str() + prefix.size(),
                                       static_cast<int>(target.size() - prefix.size())));
    }
    return entries;
}

}  // namespace launcher::platform
