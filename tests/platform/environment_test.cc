#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace kovra::test {
namespace {

// A variable comes back byte for byte as it was set, whatever its bytes; one set empty and one not
// set at all both give nothing, so that a caller falls back alike for either.
TEST(Environment, GivesAVariableAsSetAndNothingWhereItIsNot) {
  const char* name = "KOVRA_TEST_ENVIRONMENT";
  const struct {
    const char* Set;  // nullptr: not set
    std::string Given;
  } cases[] = {
      {"/tmp/a dir", "/tmp/a dir"},
      {"emacsclient -t", "emacsclient -t"},
      {"\x8F\xE0\xA8\xFF=x", "\x8F\xE0\xA8\xFF=x"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    if (c.Set != nullptr) {
      ASSERT_EQ(0, setenv(name, c.Set, 1));
    } else {
      ASSERT_EQ(0, unsetenv(name));
    }
    EXPECT_EQ(c.Given, DosEnvironment(name)) << (c.Set != nullptr ? c.Set : "(not set)");
  }
  unsetenv(name);
}

}  // namespace
}  // namespace kovra::test
