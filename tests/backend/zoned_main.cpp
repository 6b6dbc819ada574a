// main() of the zoned binary: the same tests as backend_tests, of which only
// those marked with ZONED_TEST run (and are listed, so ctest discovers just
// them). A filter asked for on the command line narrows it further.
#include <string>

#include <gtest/gtest.h>

#include "zoned.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string marked;
  for (const auto& name : pelmora::testing::zoned_tests()) {
    if (!marked.empty()) marked += ':';
    marked += name;
  }
  if (marked.empty()) return 1;  // nothing is marked: the run would prove nothing
  const std::string asked = GTEST_FLAG_GET(filter);
  GTEST_FLAG_SET(filter, asked == "*" ? marked : asked);
  return RUN_ALL_TESTS();
}
