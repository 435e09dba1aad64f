#pragma once

#include "launcher/globals/Expected.h"
#include "launcher/patcher/OsFile.h"

#include <bzlib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace launcher::patcher {

// Decompresses a bzip2 file; concatenated streams come out one after the
// other as one output, and data after a stream that does not begin another
// valid stream is ignored.
class Bzip2Reader final {
public:
    enum class Failure {
        Os,           // reading the compressed file failed
        InvalidData,  // not bzip2 data, or corrupt
        Truncated,    // the data ends before the end-of-stream marker
        Parameter,    // the decompressor refused its parameters
    };
    struct Error {
        Failure kind = Failure::InvalidData;
        OsError os;        // for Failure::Os
        std::string text;  // a description for log lines
    };

    // `input` must be open for reading and outlive the reader.
    explicit Bzip2Reader(OsFile& input);
    ~Bzip2Reader();
    Bzip2Reader(const Bzip2Reader&) = delete;
    Bzip2Reader& operator=(const Bzip2Reader&) = delete;

    // Up to `size` decompressed bytes; 0 once the last stream has ended.
    Expected<std::size_t, Error> read(char* out, std::size_t size);

private:
    std::optional<Error> refill();
    void endStream();

    OsFile& m_input;
    std::vector<char> m_buffer;
    bz_stream m_stream{};
    bool m_active = false;      // a stream is being decompressed
    bool m_inputEnded = false;  // the compressed file has been read to its end
    bool m_done = false;
    int m_finishedStreams = 0;
    std::size_t m_streamOutput = 0;  // bytes produced by the current stream
};

}  // namespace launcher::patcher
