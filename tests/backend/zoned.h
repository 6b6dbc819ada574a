// Tests whose outcome depends on the local time zone. They are declared with
// ZONED_TEST / ZONED_TEST_F instead of TEST / TEST_F: every suite runs in
// India's zone, and ctest runs these once more (ctest label backend.zoned) in a zone with
// daylight saving, through a second binary that runs only the marked tests.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmora::testing {

// Records "Suite.Name" as zone-dependent; returns true so it can initialise a
// static.
bool mark_zoned(const char* full_name);
const std::vector<std::string>& zoned_tests();

}  // namespace pelmora::testing

#define PELMORA_ZONED_MARK(suite, name) \
  [[maybe_unused]] static const bool pelmora_zoned_##suite##_##name = ::pelmora::testing::mark_zoned(#suite "." #name)

#define ZONED_TEST(suite, name)    \
  PELMORA_ZONED_MARK(suite, name); \
  TEST(suite, name)

#define ZONED_TEST_F(fixture, name)  \
  PELMORA_ZONED_MARK(fixture, name); \
  TEST_F(fixture, name)
