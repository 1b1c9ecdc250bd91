/*
 * Runs a table of TASK values through support::TaskExtension and compares the extension that comes
 * back. The variable is process-wide, so each row sets or removes it just before the call.
 */
#include "support/task_number.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

TEST(TaskExtensionTest, Table) {
  const struct {
    const char* name;
    const char* task;  // nullptr: unset
    const char* extension;
  } cases[] = {
      {"unset", nullptr, ""},
      {"empty", "", ""},
      {"plain", "7", "7"},
      {"leading zeros kept", "007", "007"},
      {"largest", "255", "255"},
      {"too large", "300", ""},
      {"zero", "0", ""},
      {"negative", "-5", ""},
      {"no digits", "abc", ""},
      {"letters after the number kept", "12x", "12x"},
      {"path replaced by the number", "7/../x", "7"},
      {"dot replaced", "7.", "7"},
      {"blank replaced", " 7", "7"},
      {"four characters replaced", "0007", "7"},
      {"16-bit wrap", "65537", "1"},
  };
  for (const auto& c : cases) {
    // setenv needs a real string, so the null row removes the variable, while the "empty" row
    // leaves it set to "".
    if (c.task == nullptr) {
      unsetenv("TASK");
    } else {
      setenv("TASK", c.task, 1);
    }
    EXPECT_EQ(support::TaskExtension(), c.extension) << c.name;
  }
  unsetenv("TASK");
}

}  // namespace
