#pragma once

#include "launcher/net/HttpTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace launcher::net {

struct SessionOptions {
    std::string userAgent;            // sent with every request
    bool allowHttpRedirects = false;  // development mode: redirects may go to http
    bool useProxy = true;  // proxies from the environment (http_proxy, HTTPS_PROXY, NO_PROXY)
};

// One HTTP session: connections are reused between its requests, and an
// in-memory cookie store keeps what servers set until the session ends.
// Nothing of it is written to disk. A session is used by one thread at a
// time; requests block the calling thread.
class HttpSession final {
public:
    explicit HttpSession(SessionOptions options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    const SessionOptions& options() const;

    // libcurl's process-wide set-up, which is not thread-safe. Sessions do
    // it themselves; a thread started before any session exists calls this
    // first, on the thread that starts it.
    static void initialiseLibrary();

    // GET with the whole body in the response (up to maxBodyBytes).
    HttpResult get(const std::string& url, const RequestOptions& options);

    // POST of a form; redirects are never followed, a 3xx reply is returned
    // as it is.
    HttpResult postForm(const std::string& url, const FormFields& fields,
                        const RequestOptions& options);

    // Called once with the final response's status and headers, before the
    // first chunk (or at the end when there is no body). Return false to
    // stop the transfer (an Aborted error).
    using ResponseHandler = std::function<bool(const HttpResponse& head)>;
    // Called with consecutive pieces of the body, each exactly chunkSize
    // bytes except the last. Return false to stop (an Aborted error). When
    // the transfer breaks off, a shorter rest is not handed out.
    using ChunkHandler = std::function<bool(std::string_view chunk)>;

    // Streamed GET: the body goes to onChunk and is not kept. An exception
    // thrown by a handler stops the transfer and is rethrown from here, so
    // callers may use their own exceptions for cancellation.
    HttpResult stream(const std::string& url, const RequestOptions& options, std::size_t chunkSize,
                      const ResponseHandler& onResponse, const ChunkHandler& onChunk);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace launcher::net
