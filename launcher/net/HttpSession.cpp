#include "launcher/net/HttpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace launcher::net {

namespace {

using Clock = std::chrono::steady_clock;

// The head of one reply is outside data too; libcurl bounds single header
// lines, this bounds all of them together, and the trailers after a chunked
// body with them.
constexpr std::size_t kMaxHeadBytes = 256 * 1024;
constexpr long kMaxRedirects = 10;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct OptionsReset {
    void operator()(CURL* handle) const { curl_easy_reset(handle); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

void initialiseCurl() {
    static std::once_flag once;
    // A failure shows later as a handle that cannot be made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum class Method { Get, Post };

// Why a callback stopped the transfer; libcurl itself only reports that it
// was stopped.
enum class Stop {
    None,
    Cancelled,
    Timeout,
    TooLarge,
    Aborted,
    HeadTooLarge,
    TrustChanged,
    Exception
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// State of one request, shared with libcurl's callbacks through their user
// pointer. No exception may leave a callback: each one catches everything and
// keeps it here for the caller's thread.
struct Transfer {
    CURL* handle = nullptr;
    const RequestOptions* options = nullptr;

    // Whole-body requests.
    std::string body;
    std::size_t maxBody = 0;

    // Streamed requests.
    bool streamed = false;
    std::size_t chunkSize = 0;
    const HttpSession::ResponseHandler* onResponse = nullptr;
    const HttpSession::ChunkHandler* onChunk = nullptr;
    std::string pending;
    bool headDelivered = false;

    Headers headers;
    std::size_t headBytes = 0;
    bool bodyStarted = false;

    Clock::time_point lastActivity;
    bool requestSent = false;  // a connection was ready and the request went out
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;

    Stop stop = Stop::None;
    std::exception_ptr exception;

    bool cancelRequested() const { return options->cancelled && options->cancelled(); }

    void fail(Stop why) {
        if (stop == Stop::None)
            stop = why;
    }

    void keep(std::exception_ptr error) {
        exception = std::move(error);
        stop = Stop::Exception;
    }

    HttpResponse head() const {
        HttpResponse response;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        response.headers = headers;
        char* effective = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            response.effectiveUrl = effective;
        return response;
    }

    bool deliverHead() {
        headDelivered = true;
        if (onResponse && *onResponse && !(*onResponse)(head())) {
            fail(Stop::Aborted);
            return false;
        }
        return true;
    }

    // Hands out every complete chunk; with `last`, the shorter rest too.
    bool deliverChunks(bool last) {
        std::size_t offset = 0;
        bool ok = true;
        while (pending.size() - offset >= chunkSize || (last && offset < pending.size())) {
            if (cancelRequested()) {
                fail(Stop::Cancelled);
                ok = false;
                break;
            }
            const std::size_t length = std::min(chunkSize, pending.size() - offset);
            if (!(*onChunk)(std::string_view(pending).substr(offset, length))) {
                fail(Stop::Aborted);
                ok = false;
                break;
            }
            offset += length;
        }
        pending.erase(0, offset);
        return ok;
    }

    bool receive(std::string_view data) {
        lastActivity = Clock::now();
        if (!streamed) {
            if (!bodyStarted)
                reserveDeclaredLength();
            bodyStarted = true;
            if (data.size() > maxBody - std::min(maxBody, body.size())) {
                fail(Stop::TooLarge);
                return false;
            }
            body.append(data);
            return true;
        }
        bodyStarted = true;
        if (!headDelivered && !deliverHead())
            return false;
        pending.append(data);
        return deliverChunks(false);
    }

    // A body of a known length is held in exactly that much memory, not in
    // up to twice as much by growing.
    void reserveDeclaredLength() {
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0)
            body.reserve(std::min(maxBody, static_cast<std::size_t>(length)));
    }

    bool headerLine(std::string_view line) {
        lastActivity = Clock::now();
        // Trailers after a chunked body are kept by libcurl too: they count
        // against the same bound as the head, but are not part of it.
        headBytes += line.size();
        if (headBytes > kMaxHeadBytes) {
            fail(Stop::HeadTooLarge);
            return false;
        }
        if (bodyStarted)
            return true;
        if (line.substr(0, 5) == "HTTP/") {
            // A new status line: an interim reply, a redirect or a proxy's
            // answer came before; only the final reply's headers count.
            headers.clear();
            headBytes = line.size();
            return true;
        }
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            const auto more = trimmed(line);
            if (!headers.empty() && !more.empty()) {
                headers.back().second += ' ';
                headers.back().second += more;
            }
            return true;
        }
        const auto value = trimmed(line);
        if (value.empty())
            return true;
        const auto colon = value.find(':');
        if (colon == std::string_view::npos)
            return true;
        headers.emplace_back(std::string(trimmed(value.substr(0, colon))),
                             std::string(trimmed(value.substr(colon + 1))));
        return true;
    }
};

extern "C" size_t onHeaderData(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        return transfer.headerLine(std::string_view(data, length)) ? length : 0;
    } catch (...) {
        transfer.keep(std::current_exception());
        return 0;
    }
}

extern "C" size_t onBodyData(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (length == 0)
        return 0;
    try {
        return transfer.receive(std::string_view(data, length)) ? length : 0;
    } catch (...) {
        transfer.keep(std::current_exception());
        return 0;
    }
}

// libcurl calls this often while data flows and at least about once a second
// while it waits, which makes it the place for cancellation and silence.
extern "C" int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        const auto now = Clock::now();
        if (downloaded != transfer.lastDown || uploaded != transfer.lastUp) {
            transfer.lastDown = downloaded;
            transfer.lastUp = uploaded;
            transfer.lastActivity = now;
        }
        if (transfer.cancelRequested()) {
            transfer.fail(Stop::Cancelled);
            return 1;
        }
        const auto silence = transfer.options->silenceTimeout;
        if (silence.count() > 0 && now - transfer.lastActivity > silence) {
            transfer.fail(Stop::Timeout);
            return 1;
        }
        return 0;
    } catch (...) {
        transfer.keep(std::current_exception());
        return 1;
    }
}

// The connection is ready (made, or reused) and the request goes out next:
// the wait for the reply starts here.
extern "C" int onConnectionReady(void* user, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.lastActivity = Clock::now();
    try {
        // After a redirect the effective URL is the new one; the connection
        // was verified with the first URL's trust, which may not be its own.
        const auto& trustFor = transfer.options->trustFor;
        char* effective = nullptr;
        if (trustFor &&
            curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
            effective && trustFor(effective) != transfer.options->trust) {
            transfer.fail(Stop::TrustChanged);
            return CURL_PREREQFUNC_ABORT;
        }
        transfer.requestSent = true;
        return CURL_PREREQFUNC_OK;
    } catch (...) {
        transfer.keep(std::current_exception());
        return CURL_PREREQFUNC_ABORT;
    }
}

HttpError makeError(HttpError::Kind kind, std::string text, std::string_view detail = {}) {
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    return {kind, std::move(text)};
}

HttpError tooLarge(const Transfer& transfer, const std::string& url) {
    return {HttpError::Kind::TooLarge,
            "Reply from " + url + " is larger than " + std::to_string(transfer.maxBody) + " bytes"};
}

HttpError errorFromCurl(CURLcode code, const Transfer& transfer, const std::string& url,
                        const char* errorBuffer) {
    using Kind = HttpError::Kind;
    const std::string_view detail =
        (errorBuffer && *errorBuffer) ? std::string_view(errorBuffer) : curl_easy_strerror(code);

    switch (transfer.stop) {
        case Stop::Cancelled:
            return makeError(Kind::Cancelled, "Request cancelled: " + url);
        case Stop::Timeout:
            return makeError(Kind::Timeout,
                             "No data from " + url + " for over " +
                                 std::to_string(transfer.options->silenceTimeout.count()) + " ms");
        case Stop::TooLarge:
            return tooLarge(transfer, url);
        case Stop::Aborted:
            return makeError(Kind::Aborted, "Transfer stopped by its receiver: " + url);
        case Stop::TrustChanged:
            return makeError(Kind::Redirect,
                             "Redirect refused for " + url +
                                 ": the new address needs other certificates than the first");
        case Stop::HeadTooLarge:
            return makeError(Kind::Transfer, "Reply head from " + url + " is larger than " +
                                                 std::to_string(kMaxHeadBytes) + " bytes");
        case Stop::Exception:  // rethrown by the caller; kept for completeness
        case Stop::None:
            break;
    }

    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return makeError(Kind::Resolve, "Could not resolve the host of " + url, detail);
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return makeError(Kind::Connect, "Could not connect to " + url, detail);
        case CURLE_OPERATION_TIMEDOUT:
            // libcurl holds two limits: the connect time-out and the whole
            // exchange's. Only the second is reached once the reply is due.
            if (transfer.options->totalTimeout.count() > 0 && transfer.requestSent)
                return makeError(Kind::Timeout,
                                 "No complete reply from " + url + " within " +
                                     std::to_string(transfer.options->totalTimeout.count()) + " ms",
                                 detail);
            return makeError(Kind::Connect, "Connect time-out for " + url, detail);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return makeError(Kind::Tls, "TLS failure for " + url, detail);
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The URL itself was checked before the request, so a protocol
            // refused now is one that a redirect asked for.
            return makeError(Kind::Redirect, "Redirect refused for " + url, detail);
        case CURLE_FILESIZE_EXCEEDED:
            return tooLarge(transfer, url);
        case CURLE_ABORTED_BY_CALLBACK:
            return makeError(Kind::Aborted, "Transfer stopped for " + url, detail);
        case CURLE_URL_MALFORMAT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return makeError(Kind::Usage, "Cannot request " + url, detail);
        default:
            return makeError(Kind::Transfer, "Transfer failed for " + url, detail);
    }
}

// Only absolute http and https URLs are requested at all.
std::optional<HttpError> checkUrl(const std::string& url) {
    // libcurl sees only the text before a NUL, while callers may have
    // judged the whole text (its host, its trust).
    if (url.find('\0') != std::string::npos)
        return HttpError{HttpError::Kind::Usage, "Not a valid URL: it holds a NUL character"};
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed)
        return HttpError{HttpError::Kind::Transfer, "Out of memory for " + url};
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return HttpError{HttpError::Kind::Usage, "Not a valid URL: " + url};
    char* rawScheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK)
        return HttpError{HttpError::Kind::Usage, "URL without a scheme: " + url};
    const std::unique_ptr<char, CurlTextDeleter> scheme(rawScheme);
    const std::string_view name(scheme.get());
    if (name != "http" && name != "https")
        return HttpError{HttpError::Kind::Usage, "Only http and https can be requested: " + url};
    return std::nullopt;
}

std::optional<HttpError> appendHeaders(const Headers& headers, const std::string& url,
                                       std::unique_ptr<curl_slist, CurlSlistDeleter>& list) {
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find(':') != std::string::npos || hasLineBreakOrNul(name) ||
            hasLineBreakOrNul(value))
            return HttpError{HttpError::Kind::Usage, "Malformed request header for " + url};
        // "Name:" would remove a header in libcurl; "Name;" sends it empty.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown)
            return HttpError{HttpError::Kind::Transfer, "Out of memory for " + url};
        static_cast<void>(list.release());
        list.reset(grown);
    }
    return std::nullopt;
}

}  // namespace

struct HttpSession::Impl {
    SessionOptions options;
    std::unique_ptr<CURL, CurlEasyDeleter> handle;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    HttpResult perform(Method method, const std::string& url, const RequestOptions& request,
                       const std::string* postBody, Transfer& transfer);
};

HttpResult HttpSession::Impl::perform(Method method, const std::string& url,
                                      const RequestOptions& request, const std::string* postBody,
                                      Transfer& transfer) {
    HttpResult result;
    if (!handle) {
        result.error = HttpError{HttpError::Kind::Transfer, "No HTTP client for " + url};
        return result;
    }
    if (auto bad = checkUrl(url)) {
        result.error = std::move(bad);
        return result;
    }
    std::unique_ptr<curl_slist, CurlSlistDeleter> headerList;
    if (auto bad = appendHeaders(request.headers, url, headerList)) {
        result.error = std::move(bad);
        return result;
    }
    if (method == Method::Post) {
        // Small forms go at once; waiting for "100 Continue" only adds delay.
        curl_slist* grown = curl_slist_append(headerList.get(), "Expect:");
        if (grown) {
            static_cast<void>(headerList.release());
            headerList.reset(grown);
        }
    }

    CURL* curl = handle.get();
    transfer.handle = curl;
    transfer.options = &request;

    // Keeps live connections and cookies, forgets every option.
    curl_easy_reset(curl);
    // The handle outlives this request: afterwards it must not keep pointers
    // into it (header list, form body, this transfer).
    const std::unique_ptr<CURL, OptionsReset> resetAfterwards(curl);

    CURLcode set = CURLE_OK;
    const auto check = [&set](CURLcode code) {
        if (set == CURLE_OK)
            set = code;
    };
    check(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
    check(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer));
    check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str()));

    check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
    if (request.trust.caBundle) {
        check(curl_easy_setopt(curl, CURLOPT_CAINFO, request.trust.caBundle->c_str()));
        check(curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr)));
    }
    if (!options.useProxy)
        check(curl_easy_setopt(curl, CURLOPT_PROXY, ""));

    if (request.connectTimeout.count() > 0)
        check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                               static_cast<long>(request.connectTimeout.count())));
    if (request.totalTimeout.count() > 0)
        check(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                               static_cast<long>(request.totalTimeout.count())));

    check(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeaderData));
    check(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
    check(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBodyData));
    check(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    check(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    check(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress));
    check(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer));
    check(curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &onConnectionReady));
    check(curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer));
    if (headerList)
        check(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get()));

    if (method == Method::Get) {
        check(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
        check(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L));
        check(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects));
        check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                               options.allowHttpRedirects ? "http,https" : "https"));
    } else {
        // The form's fields may be secrets: libcurl only points at them.
        check(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(postBody->size())));
        check(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str()));
        check(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
    }
    // A declared length past the limit fails before any of the body is read.
    if (!transfer.streamed)
        check(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                               static_cast<curl_off_t>(transfer.maxBody)));

    if (set != CURLE_OK) {
        result.error = makeError(HttpError::Kind::Usage, "Cannot set up the request for " + url,
                                 curl_easy_strerror(set));
        return result;
    }

    errorBuffer[0] = '\0';
    transfer.lastActivity = Clock::now();
    const CURLcode code = curl_easy_perform(curl);

    if (transfer.exception)
        std::rethrow_exception(transfer.exception);

    if (code == CURLE_OK && transfer.streamed) {
        // Outside libcurl now: an exception from a handler may simply pass.
        if (!transfer.headDelivered)
            transfer.deliverHead();
        if (transfer.stop == Stop::None)
            transfer.deliverChunks(true);
    }

    result.response = transfer.head();
    result.response.headers = std::move(transfer.headers);
    if (code != CURLE_OK || transfer.stop != Stop::None) {
        result.error = errorFromCurl(code, transfer, url, errorBuffer);
    } else if (!transfer.streamed) {
        result.response.body = std::move(transfer.body);
    }
    return result;
}

HttpSession::HttpSession(SessionOptions options) : m_impl(std::make_unique<Impl>()) {
    initialiseCurl();
    m_impl->options = std::move(options);
    m_impl->handle.reset(curl_easy_init());
    // The in-memory cookie engine, switched on once: its cookies outlive
    // curl_easy_reset, while a cookie file named per request would leave a
    // list of names behind at every reset. A session that cannot keep
    // cookies makes no requests.
    if (m_impl->handle &&
        curl_easy_setopt(m_impl->handle.get(), CURLOPT_COOKIELIST, "") != CURLE_OK)
        m_impl->handle.reset();
}

HttpSession::~HttpSession() = default;

void HttpSession::initialiseLibrary() {
    initialiseCurl();
}

const SessionOptions& HttpSession::options() const {
    return m_impl->options;
}

HttpResult HttpSession::get(const std::string& url, const RequestOptions& options) {
    Transfer transfer;
    transfer.maxBody = options.maxBodyBytes;
    return m_impl->perform(Method::Get, url, options, nullptr, transfer);
}

HttpResult HttpSession::postForm(const std::string& url, const FormFields& fields,
                                 const RequestOptions& options) {
    const std::string body = encodeForm(fields);
    Transfer transfer;
    transfer.maxBody = options.maxBodyBytes;
    return m_impl->perform(Method::Post, url, options, &body, transfer);
}

HttpResult HttpSession::stream(const std::string& url, const RequestOptions& options,
                               std::size_t chunkSize, const ResponseHandler& onResponse,
                               const ChunkHandler& onChunk) {
    if (chunkSize == 0 || !onChunk) {
        HttpResult result;
        result.error =
            HttpError{HttpError::Kind::Usage, "A streamed request needs chunks for " + url};
        return result;
    }
    Transfer transfer;
    transfer.streamed = true;
    transfer.chunkSize = chunkSize;
    transfer.onResponse = &onResponse;
    transfer.onChunk = &onChunk;
    return m_impl->perform(Method::Get, url, options, nullptr, transfer);
}

}  // namespace launcher::net
