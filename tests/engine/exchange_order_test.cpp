// The render queues' draw order: found in O(n log n), it must be the exchange sort's order to
// the element, ties included (the exchange sort is not stable, and which of two equal keys
// draws first is what the picture shows).
#include "engine/render/exchange_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> FastOrder(const std::vector<double>& keys) {
  std::vector<int32_t> order(keys.size());
  ExchangeSortOrder(keys.data(), static_cast<int32_t>(keys.size()), order.data());
  return order;
}

std::vector<int32_t> ReferenceOrder(const std::vector<double>& keys) {
  std::vector<int32_t> order(keys.size());
  ExchangeSortIndices(keys.data(), static_cast<int32_t>(keys.size()), order.data());
  return order;
}

TEST(ExchangeOrder, IsNotStableAndTheTiesComeOutAsTheExchangeSortLeavesThem) {
  // Position 0 carries its 2 past position 2's until the 3 takes it: position 2 leaves first.
  EXPECT_EQ(ReferenceOrder({2, 1, 2, 3}), (std::vector<int32_t>{3, 2, 0, 1}));
  EXPECT_EQ(FastOrder({2, 1, 2, 3}), (std::vector<int32_t>{3, 2, 0, 1}));
  // Texture numbers as the opaque sort makes them (first met, first numbered).
  EXPECT_EQ(FastOrder({1, 0, 1, 2}), ReferenceOrder({1, 0, 1, 2}));
}

// Random queues of every size up to 64 and a few large ones, with keys drawn from few values
// (many ties), from many, ascending, descending and all equal.
TEST(ExchangeOrder, RandomQueuesGiveTheExchangeSortsOrder) {
  std::mt19937 random(36);
  struct Shape {
    const char* name;
    int values;  // distinct keys to draw from; 0: ascending, -1: descending, -2: all different
  };
  const Shape shapes[] = {{"one value", 1},      {"two values", 2}, {"five values", 5},
                          {"many values", 1000}, {"ascending", 0},  {"descending", -1},
                          {"all different", -2}};
  std::vector<int> sizes;
  for (int n = 0; n <= 64; ++n) sizes.push_back(n);
  for (int n : {255, 1000, 2001}) sizes.push_back(n);
  for (const Shape& shape : shapes) {
    for (int n : sizes) {
      for (int round = 0; round < (n <= 64 ? 20 : 2); ++round) {
        std::vector<double> keys(n);
        for (int i = 0; i < n; ++i) {
          if (shape.values > 0)
            keys[i] = static_cast<double>(random() % shape.values) * 0.5;
          else if (shape.values == -2)
            keys[i] = i * 0.25;
          else
            keys[i] = shape.values == 0 ? i / 3 : (n - i) / 3;
        }
        if (shape.values == -2) std::shuffle(keys.begin(), keys.end(), random);
        ASSERT_EQ(FastOrder(keys), ReferenceOrder(keys)) << shape.name << ", " << n << " keys";
      }
    }
  }
}

// Queues long enough to be sorted by their keys' bits, where -0 and +0 are equal keys with
// different bits and negative keys order the other way from their bits.
TEST(ExchangeOrder, SignedZerosAndNegativeKeysAreOrderedAsNumbers) {
  std::mt19937 random(48);
  const double values[] = {-0.0, 0.0, -1.0, 1.0, -0.5, 2.5e-300, -3.0e38};
  for (int n : {256, 300, 1500}) {
    std::vector<double> keys(n);
    for (double& key : keys) key = values[random() % 7];
    ASSERT_EQ(FastOrder(keys), ReferenceOrder(keys)) << n << " keys";
  }
}

// One key whose equal elements lie ever farther apart (the t-th one after t - 1 larger keys,
// and more after the last): its queue turns almost its whole length before each join, the case
// where replaying turn by turn would cost the square of its length. The larger keys are all
// different, or drawn from a few values so that their own ties are replayed beside it.
TEST(ExchangeOrder, TiesFarApartAmongLargerKeys) {
  std::mt19937 random(7);
  for (int few : {0, 3}) {
    for (int m : {40, 64, 90}) {
      std::vector<double> keys;
      for (int t = 0; t < m; ++t) {
        for (int k = 0; k < t - 1; ++k)
          keys.push_back(few ? 1.0 + static_cast<double>(random() % few)
                             : 1.0 + static_cast<double>(keys.size()));
        keys.push_back(0.0);
      }
      for (int k = 0; k < m / 3; ++k) keys.push_back(1.0 + static_cast<double>(keys.size()));
      std::shuffle(keys.begin(), keys.begin() + keys.size() / 8, random);
      ASSERT_EQ(FastOrder(keys), ReferenceOrder(keys)) << m << " ties, " << few << " values";
    }
  }
}

TEST(ExchangeOrder, KeysThatAreNotNumbersKeepTheExchangeSortsOrder) {
  const double nan = std::nan("");
  for (const std::vector<double>& keys :
       {std::vector<double>{nan, 1, 2, nan, 2, 0}, std::vector<double>{3, nan, 3, 1, nan}}) {
    EXPECT_EQ(FastOrder(keys), ReferenceOrder(keys));
  }
}

}  // namespace
