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
  const Shape shapes[] = {{"one value", 1},   {"two values", 2}, {"five values", 5},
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

TEST(ExchangeOrder, KeysThatAreNotNumbersKeepTheExchangeSortsOrder) {
  const double nan = std::nan("");
  for (const std::vector<double>& keys :
       {std::vector<double>{nan, 1, 2, nan, 2, 0}, std::vector<double>{3, nan, 3, 1, nan}}) {
    EXPECT_EQ(FastOrder(keys), ReferenceOrder(keys));
  }
}

}  // namespace
