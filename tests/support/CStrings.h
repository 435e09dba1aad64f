#pragma once

#include <string>
#include <vector>

namespace launcher::test {

// The texts as a null-ended list for the exec and spawn families; they must
// outlive it.
inline std::vector<char*> cStrings(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace launcher::test
