// A table's case prints as its own name, in gtest's listings and failure messages, instead of
// a dump of its bytes: those hold pointers and padding, and differ from run to run.
#pragma once

#include <ostream>
#include <string_view>

namespace qmz::test {

template <typename Case>
requires requires(const Case& c) {
    std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << std::string_view(c.name);
}

}  // namespace qmz::test
