/*
 * Throws through the raise functions and the macros, then compares the text and the type of what
 * arrives. The text is built from the expression and the message alone, and an assertion error is
 * also a runtime error, which decides the order of the catch clauses below.
 */
#include <gtest/gtest.h>

#include "orvo_utils/src/assertion.hpp"

namespace {

struct ErrorRow {
  std::string message;
  // Null means no prefix at all, while a given expression yields the prefix even when the message
  // is empty: "x" with "" ends in a space.
  const char* expression;
  std::string expected;
};

TEST(Errors, TextIsExpressionPrefixThenMessage) {
  const ErrorRow rows[] = {
      {"Can not initialize VertexPropertyWrapper from empty shared_ptr.", "sp__ != 0",
       "Assertion 'sp__ != 0' failed. Can not initialize VertexPropertyWrapper from empty shared_ptr."},
      {"", "x", "Assertion 'x' failed. "},
      {"plain message", nullptr, "plain message"},
      {"", nullptr, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    try {
      orvo::raise_assertion_error(r.message, "f()", "a.cpp", 1, r.expression);
      FAIL() << "no throw";
    } catch (const orvo::assertion_error& e) {
      EXPECT_EQ(e.what(), r.expected);
    }
    try {
      orvo::raise_runtime_error(r.message, "g()", "b.cpp", 99, r.expression);
      // This handler has to stand before the one for the base class, which would otherwise take an
      // assertion error too and hide the wrong type.
      FAIL() << "no throw";
    } catch (const orvo::assertion_error&) {
      FAIL() << "a runtime error must not be caught as an assertion error";
    } catch (const orvo::runtime_error& e) {
      EXPECT_EQ(e.what(), r.expected);
    }
  }
}

TEST(Errors, FunctionFileAndLineDoNotReachTheText) {
  std::string first, second;
  // Signature, file and line differ between the two calls while message and expression agree, so
  // equal texts show that the location is left out.
  try { orvo::raise_assertion_error("m", "void a()", "x.cpp", 1, "e"); } catch (const std::exception& e) { first = e.what(); }
  try { orvo::raise_assertion_error("m", "int b(int)", "y.hpp", 777, "e"); } catch (const std::exception& e) { second = e.what(); }
  EXPECT_EQ(first, second);
}

TEST(Errors, HierarchyLetsStdRuntimeErrorCatchBoth) {
  EXPECT_THROW(orvo::raise_assertion_error("m", "", "", 0, "e"), std::runtime_error);
  EXPECT_THROW(orvo::raise_runtime_error("m", "", "", 0, nullptr), std::runtime_error);
  EXPECT_THROW(orvo::raise_assertion_error("m", "", "", 0, "e"), orvo::runtime_error);
}

TEST(Errors, MacrosRecordTheExpressionText) {
  const int n = 2;
  try {
    ORVO_ASSERT(n == 3, std::string("n is ") + std::to_string(n));
    FAIL();
  } catch (const orvo::assertion_error& e) {
    // The prefix quotes the source text of the condition, not its value; the value 2 appears only
    // because the message adds it.
    EXPECT_STREQ(e.what(), "Assertion 'n == 3' failed. n is 2");
  }
  EXPECT_NO_THROW(ORVO_ASSERT(n == 2, "unused"));
  try {
    ORVO_RUNTIME_ERROR("just this");
  } catch (const orvo::assertion_error&) {
    FAIL();
  } catch (const orvo::runtime_error& e) {
    EXPECT_STREQ(e.what(), "just this");
  }
}

}  // namespace
