#pragma once

// Table tests whose cases carry a `name`: gtest names each case by it.

#include <string>

namespace launcher::test {

// The name generator of INSTANTIATE_TEST_SUITE_P.
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

}  // namespace launcher::test
