/*
 * Checks the display texts made from a message's optional subject, address list and date. An
 * absent subject gets a placeholder while an empty one stays empty, and an address without a name
 * is shown bare.
 */
#include "core/records/inner_email_display.hpp"

#include <gtest/gtest.h>

namespace norva::records {
namespace {

TEST(InnerEmailDisplay, Subject) {
  EXPECT_EQ(inner_email_subject(std::nullopt), "(No Subject)");
  EXPECT_EQ(inner_email_subject("Hello"), "Hello");
  EXPECT_EQ(inner_email_subject(""), "");
}

TEST(InnerEmailDisplay, Addresses) {
  EXPECT_EQ(inner_email_address_text({}), "");
  EXPECT_EQ(inner_email_address_text({{"", "a@x"}}), "a@x");
  EXPECT_EQ(inner_email_address_text({{"Ann Lee", "ann@x"}, {"", "b@x"}, {"C", "c@x"}}),
            "Ann Lee <ann@x>, b@x, C <c@x>");
}

// The last number is the UTC offset in minutes; it is appended and does not shift the clock
// fields. So -330 becomes -05:30. For -30 the whole hours are 0, so the minus sign must come from
// the total offset.
TEST(InnerEmailDisplay, DateInRfc3339Form) {
  const struct {
    MessageDate date;
    const char* text;
  } cases[] = {
      {{2024, 3, 5, 9, 7, 0, 0}, "2024-03-05T09:07:00Z"},
      {{2024, 12, 31, 23, 59, 59, 120}, "2024-12-31T23:59:59+02:00"},
      {{1999, 1, 2, 3, 4, 5, -330}, "1999-01-02T03:04:05-05:30"},
      {{2024, 3, 5, 9, 7, 0, -30}, "2024-03-05T09:07:00-00:30"},
      {{987, 6, 7, 0, 0, 0, 45}, "0987-06-07T00:00:00+00:45"},
  };
  for (const auto& c : cases) EXPECT_EQ(inner_email_date_text(c.date), c.text) << c.text;
  EXPECT_EQ(inner_email_date_text(std::nullopt), "");
}

}  // namespace
}  // namespace norva::records
