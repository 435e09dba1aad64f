#pragma once

#include "launcher/globals/Expected.h"
#include "launcher/net/HttpTypes.h"

#include <QThread>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace launcher {

// Where a login goes; the launcher leaves every member at its default
// (URL_LOGIN with the launcher's trust rules), tests point it at a service
// of their own.
struct LoginService {
    std::string url;                                           // empty: URL_LOGIN
    std::function<net::TlsTrust(std::string_view url)> trust;  // unset: tls_verify
    std::chrono::milliseconds connectTimeout{10'000};
    // Longest silence while the reply is read, not a limit on the whole.
    std::chrono::milliseconds silenceTimeout{10'000};
};

// Reads a login reply's body: a JSON object (nested at most 64 levels) as a
// QVariantMap whose numbers keep whether they were whole (qint64, or
// quint64 above its range) or not (double), and whose nulls are values
// without a type; else the failure's text. A "token" or "gameserver" text
// that holds a control character makes the reply unusable: those go into
// the game's environment.
Expected<QVariantMap, std::string> parseLoginReply(const std::string& body);

// Posts the login form off the GUI thread and reports the reply once. The
// form holds the password (and a two-factor code): it goes into the request
// body only, never into a log line or an error text.
class LoginThread final : public QThread {
    Q_OBJECT

public:
    static constexpr std::size_t MAX_REPLY_BYTES = 1024 * 1024;

    explicit LoginThread(net::FormFields data, LoginService service = {});
    // The request does not look at interruption: waits for its end.
    ~LoginThread() override;

    const net::FormFields& data() const { return m_data; }

signals:
    // The reply as parseLoginReply gives it, or no value when the request
    // failed.
    void loginResult(const QVariant& reply);

protected:
    void run() override;

private:
    const net::FormFields m_data;
    const LoginService m_service;
};

}  // namespace launcher
