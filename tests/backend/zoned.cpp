#include "zoned.h"

namespace pelmora::testing {

namespace {
std::vector<std::string>& registry() {
  // A function-local static: marks run during static initialisation, in
  // whatever order the test files are linked.
  static std::vector<std::string> names;
  return names;
}
}  // namespace

bool mark_zoned(const char* full_name) {
  registry().emplace_back(full_name);
  return true;
}

const std::vector<std::string>& zoned_tests() { return registry(); }

}  // namespace pelmora::testing
