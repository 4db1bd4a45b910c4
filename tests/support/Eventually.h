#pragma once
// Waiting on a condition in a gtest test, processing events meanwhile. (Qt Test's QTRY_ macros
// report to Qt Test, which a gtest program never reads: they cannot fail a test here.)
#include <gtest/gtest.h>

#include <QTest>

namespace ombrell::test {
constexpr int kEventuallyMs = 5000;
}  // namespace ombrell::test

// The condition holds within 5 s.
#define EXPECT_EVENTUALLY(condition)                                                                         \
  EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, ::ombrell::test::kEventuallyMs)) \
      << "never true: " #condition
#define ASSERT_EVENTUALLY(condition)                                                                         \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, ::ombrell::test::kEventuallyMs)) \
      << "never true: " #condition
// actual equals expected within 5 s; the failure shows the last value.
#define EXPECT_EVENTUALLY_EQ(actual, expected)                                                     \
  do {                                                                                             \
    (void)QTest::qWaitFor([&] { return (actual) == (expected); }, ::ombrell::test::kEventuallyMs); \
    EXPECT_EQ(actual, expected);                                                                   \
  } while (false)
