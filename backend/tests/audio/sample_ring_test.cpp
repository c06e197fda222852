#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/engine/sample_ring.h"

namespace morlinex::audio {
namespace {

TEST(SampleRing, HoldsAboutOneSecondAndNeverLessThan8192) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t capacity;
  };
  for (const Case& c : {Case{48000, 2, 96000}, Case{8000, 1, 8192}, Case{48000, 0, 48000}, Case{0, 2, 8192},
                        Case{192000, 8, 1536000}}) {
    EXPECT_EQ(sample_ring_capacity(c.rate, c.channels), c.capacity) << c.rate << " Hz × " << c.channels;
  }
}

TEST(SampleRing, FullRingDropsTheNewestUntilTheConsumerPops) {
  auto [producer, consumer] = make_sample_ring(4);
  for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) producer.push(x);
  std::vector<float> out;
  EXPECT_EQ(consumer.pop_into(out, 2), 2u);
  EXPECT_EQ(out, (std::vector<float>{1, 2}));
  for (float x : {7.0f, 8.0f, 9.0f}) producer.push(x);  // room for two
  out.clear();
  EXPECT_EQ(consumer.pop_into(out, 10), 4u);
  EXPECT_EQ(out, (std::vector<float>{3, 4, 7, 8}));
}

TEST(SampleRing, PositionsWrapThroughTwiceTheCapacity) {
  auto [producer, consumer] = make_sample_ring(3);
  std::vector<float> out;
  float next = 0.0f;
  float expected = 0.0f;
  // Many laps of uneven pushes and pops cover every position pair, full and empty.
  for (int round = 0; round < 200; ++round) {
    const int pushes = round % 5;
    for (int k = 0; k < pushes; ++k) producer.push(next++);
    out.clear();
    consumer.pop_into(out, static_cast<std::size_t>(round % 4));
    for (float x : out) {
      EXPECT_GE(x, expected) << "order kept, only the newest dropped";
      expected = x + 1.0f;
    }
  }
}

TEST(SampleRing, EmptyRingAppendsNothing) {
  auto [producer, consumer] = make_sample_ring(16);
  std::vector<float> out = {42.0f};
  EXPECT_EQ(consumer.pop_into(out, 5), 0u);
  EXPECT_EQ(out, std::vector<float>{42.0f});
  producer.push(1.0f);
  EXPECT_EQ(consumer.pop_into(out, 5), 1u);
  EXPECT_EQ(out, (std::vector<float>{42.0f, 1.0f}));
}

TEST(SampleRing, CarriesEverySampleInOrderAcrossThreads) {
  // The producer pushes in chunks that always fit, and waits for the consumer in
  // between, so nothing is dropped and every sample must arrive, in order.
  constexpr std::size_t chunk = 4096;
  constexpr std::size_t chunks = 500;
  auto [producer, consumer] = make_sample_ring(8192);
  std::atomic<std::size_t> consumed{0};
  std::thread writer([&producer = producer, &consumed] {
    std::size_t next = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
      while (next - consumed.load() > 8192 - chunk) std::this_thread::yield();
      for (std::size_t k = 0; k < chunk; ++k, ++next) producer.push(static_cast<float>(next));
    }
  });
  std::vector<float> got;
  got.reserve(chunk * chunks);
  while (got.size() < chunk * chunks) {
    if (consumer.pop_into(got, 1000) == 0) std::this_thread::yield();
    consumed.store(got.size());
  }
  writer.join();
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], static_cast<float>(k));
}

TEST(SampleRing, FramesStayWholeWhenFullOrHalfPublished) {
  auto [producer, consumer] = make_sample_ring(5);
  const float frames[3][2] = {{1, 2}, {3, 4}, {5, 6}};
  for (const auto& frame : frames) producer.push_frame(frame, 2);  // the third does not fit
  std::vector<float> out;
  EXPECT_EQ(consumer.pop_into(out, 10, 2), 4u);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));

  // A frame the producer has only begun stays in the ring until it is whole.
  producer.push(7.0f);
  out.clear();
  EXPECT_EQ(consumer.pop_into(out, 10, 2), 0u);
  producer.push(8.0f);
  EXPECT_EQ(consumer.pop_into(out, 10, 2), 2u);
  EXPECT_EQ(out, (std::vector<float>{7, 8}));

  // A block of frames stores what fits, whole frames only, and drops the rest.
  const float block[6] = {11, 12, 13, 14, 15, 16};
  EXPECT_EQ(producer.push_frames(block, 6, 2), 4u);  // room for 5 samples
  out.clear();
  EXPECT_EQ(consumer.pop_into(out, 10, 2), 4u);
  EXPECT_EQ(out, (std::vector<float>{11, 12, 13, 14}));

  // A capture of three channels reads only whole frames, however much it asks for.
  producer.push_frame(frames[0], 2);
  producer.push(9.0f);
  out.clear();
  EXPECT_EQ(consumer.pop_into(out, 3, 3), 3u);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 9}));
}

TEST(SampleRing, EitherSideMayLetGoFirst) {
  {
    auto pair = make_sample_ring(8);
    pair.first.push(1.0f);
    { auto gone = std::move(pair.first); }  // the producer goes first
    std::vector<float> out;
    EXPECT_EQ(pair.second.pop_into(out, 8), 1u);
  }
  {
    auto pair = make_sample_ring(8);
    { auto gone = std::move(pair.second); }  // the consumer goes first
    pair.first.push(1.0f);
  }
  // The address and leak sanitizers see a double free or a leaked ring here.
}

}  // namespace
}  // namespace morlinex::audio
