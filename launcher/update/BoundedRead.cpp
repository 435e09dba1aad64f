/*
 * Loads a regular file's whole content, refusing it when it is larger than the bound.
 */
#include "launcher/update/BoundedRead.h"

#include <fstream>

namespace launcher {

std::optional<std::string> read_bounded(const std::filesystem::path& file, std::size_t maxBytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Asks for one byte beyond the bound, so receiving maxBytes + 1 bytes shows the file is too
    // large without reading its size first.
    std::string data(maxBytes + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (in.bad())
        return std::nullopt;
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.size() > maxBytes)
        return std::nullopt;
    return data;
}

}  // namespace launcher
