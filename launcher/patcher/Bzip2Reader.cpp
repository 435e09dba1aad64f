/*
 * Pulls compressed bytes from the OsFile one CHUNK_SIZE piece at a time into m_buffer and feeds
 * them to libbzip2. Each time a stream ends, it starts a fresh decompressor on the leftover input,
 * so concatenated streams are read back to back. read loops until it has produced at least one
 * byte or has finished. refill and endStream keep the input position and the decompressor's
 * lifetime in step with that loop. Failures come back as Error values, except out-of-memory, which
 * throws std::bad_alloc.
 */
#include "launcher/patcher/Bzip2Reader.h"

#include "launcher/patcher/PatcherConstants.h"

#include <new>

namespace launcher::patcher {

namespace {

using Result = Expected<std::size_t, Bzip2Reader::Error>;

// Wraps a kind and a message in a failed Result; the os member keeps its default, since only
// refill fills it in.
Result fail(Bzip2Reader::Failure kind, std::string text) {
    Bzip2Reader::Error error;
    error.kind = kind;
    error.text = std::move(text);
    return Result::failure(std::move(error));
}

}  // namespace

// m_buffer gets its size once here, so each refill reads at most CHUNK_SIZE compressed bytes.
Bzip2Reader::Bzip2Reader(OsFile& input) : m_input(input), m_buffer(CHUNK_SIZE) {}

Bzip2Reader::~Bzip2Reader() {
    endStream();
}

// Guarded by m_active, so calling it twice is harmless, for example from the BZ_STREAM_END case
// and then the destructor.
void Bzip2Reader::endStream() {
    if (m_active) {
        BZ2_bzDecompressEnd(&m_stream);
        m_active = false;
    }
}

// A read of zero bytes marks the input as ended and also sets avail_in to 0, which read uses to
// recognise the end of the file.
std::optional<Bzip2Reader::Error> Bzip2Reader::refill() {
    const auto got = m_input.read(m_buffer.data(), m_buffer.size());
    if (!got) {
        Error error;
        error.kind = Failure::Os;
        error.os = got.error();
        error.text = got.error().message;
        return error;
    }
    if (got.value() == 0)
        m_inputEnded = true;
    m_stream.next_in = m_buffer.data();
    m_stream.avail_in = static_cast<unsigned int>(got.value());
    return std::nullopt;
}

Expected<std::size_t, Bzip2Reader::Error> Bzip2Reader::read(char* out, std::size_t size) {
    std::size_t produced = 0;
    // Keeps going until at least one byte comes out, because a return of 0 means the last stream
    // has ended. A pass that only crosses a stream boundary or only consumes input must not end
    // the call early.
    while (!m_done && produced == 0) {
        if (m_stream.avail_in == 0 && !m_inputEnded) {
            if (auto error = refill())
                return Result::failure(std::move(*error));
        }
        if (!m_active) {
            // If no stream has ever completed, the file was empty or was cut off. If at least one
            // stream has completed, running out of input between streams is the normal finish.
            if (m_stream.avail_in == 0 && m_inputEnded) {
                if (m_finishedStreams == 0)
                    return fail(
                        Failure::Truncated,
                        "Compressed file ended before the end-of-stream marker was reached");
                m_done = true;
                break;
            }
            // The struct is zeroed before it is initialised again, but the unconsumed input is
            // carried over: bytes left after the previous stream's end are the start of the next
            // one.
            const char* next = m_stream.next_in;
            const unsigned int available = m_stream.avail_in;
            m_stream = bz_stream{};
            m_stream.next_in = const_cast<char*>(next);
            m_stream.avail_in = available;
            const int init = BZ2_bzDecompressInit(&m_stream, 0, 0);
            if (init == BZ_MEM_ERROR)
                throw std::bad_alloc();
            if (init != BZ_OK)
                return fail(Failure::Parameter, "Invalid parameters for the decompressor");
            m_active = true;
            m_streamOutput = 0;
        }
        m_stream.next_out = out + produced;
        m_stream.avail_out = static_cast<unsigned int>(size - produced);
        const int code = BZ2_bzDecompress(&m_stream);
        // Bytes written in this pass are the space offered minus the space left. For example, with
        // size 100, produced 0 and avail_out 40 afterwards, now is 60.
        const std::size_t now = (size - produced) - m_stream.avail_out;
        produced += now;
        m_streamOutput += now;
        switch (code) {
            case BZ_STREAM_END:
                endStream();
                ++m_finishedStreams;
                break;
            case BZ_OK:
                // No output, no input left and no more to come means the stream can never reach
                // its end marker.
                if (now == 0 && m_stream.avail_in == 0 && m_inputEnded)
                    return fail(
                        Failure::Truncated,
                        "Compressed file ended before the end-of-stream marker was reached");
                break;
            case BZ_DATA_ERROR:
            case BZ_DATA_ERROR_MAGIC:
                // What follows a complete stream and cannot begin another is
                // not part of the file.
                if (m_finishedStreams > 0 && m_streamOutput == 0) {
                    endStream();
                    m_done = true;
                    break;
                }
                return fail(Failure::InvalidData, "Invalid data stream");
            case BZ_MEM_ERROR:
                throw std::bad_alloc();
            default:
                return fail(Failure::Parameter, "Invalid parameters for the decompressor");
        }
    }
    return produced;
}

}  // namespace launcher::patcher
