/*
 * Tests the base-36 rendering of byte strings and the id generator. Ids must have the cuid2 shape
 * and stay distinct within one instant, across two generators, and across threads that share those
 * generators.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "history/cuid2.h"

namespace morlinex::history {
namespace {

// A valid id is exactly cuid2_length characters long, starts with a lower-case letter, and uses
// only digits and lower-case letters.
bool has_cuid2_form(const std::string& id) {
  if (id.size() != cuid2_length || id[0] < 'a' || id[0] > 'z') return false;
  return id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

TEST(Base36, WritesBigEndianNumbers) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string digits;
  };
  // The bytes are read as one big-endian number. For example, {0, 255} is 255 = 7·36 + 3, which
  // gives "73", and {1, 0} is 256 = 7·36 + 4, which gives "74". No bytes at all and all-zero bytes
  // both give "0".
  const Case cases[] = {
      {{}, "0"},
      {{0, 0}, "0"},
      {{35}, "z"},
      {{36}, "10"},
      {{0, 255}, "73"},
      {{1, 0}, "74"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "3w5e11264sgsf"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_base36(c.bytes), c.digits);
}

TEST(IdGenerator, MakesDistinctIdsOfTheCuid2Form) {
  IdGenerator ids;
  const platform::SystemTime same_instant{17'419'444'130'000'000};
  std::set<std::string> seen;
  for (int k = 0; k < 2000; ++k) {
    const std::string id = ids.next(same_instant);
    EXPECT_TRUE(has_cuid2_form(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(IdGenerator, GeneratorsAndThreadsDoNotRepeatEachOther) {
  IdGenerator first;
  IdGenerator second;
  std::vector<std::string> made[4];
  {
    // The jthreads join when this block closes, so every list is complete before the lists are
    // merged below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        IdGenerator& ids = t % 2 == 0 ? first : second;
        for (int k = 0; k < 250; ++k) made[t].push_back(ids.next(platform::SystemTime{0}));
      });
    }
  }
  std::set<std::string> seen;
  for (const auto& list : made) seen.insert(list.begin(), list.end());
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace morlinex::history
