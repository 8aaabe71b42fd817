/*
 * Pins how format fills its verbs and marks those it cannot fill, and that failf builds its
 * message by the same patterns.
 */
#include "base/format.hpp"
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Format, FillsTheVerbsOfMessagePatterns) {
  std::vector<std::string> levels{"severe", "warn"};
  EXPECT_EQ(format("error finding Orvant Alert %s. %s", "42", std::string("server returned 404")),
            "error finding Orvant Alert 42. server returned 404");
  EXPECT_EQ(format("retry '%d' of '%d'", 3, 10), "retry '3' of '10'");
  EXPECT_EQ(format("levels %v", levels), "levels [severe warn]");
  EXPECT_EQ(format("%v", std::vector<std::string>{}), "[]");
  EXPECT_EQ(format("100%% of %s", "it"), "100% of it");
  EXPECT_EQ(format("no verbs"), "no verbs");
}

TEST(Format, MarksAMissingOrMismatchedArgumentInsteadOfFailing) {
  // The marker is %! followed by the verb's letter, and the text around it is still written.
  EXPECT_EQ(format("%s and %s", "one"), "one and %!s");
  EXPECT_EQ(format("%d", "text"), "%!d");
  // A percent sign with nothing after it is no verb and stays as it is.
  EXPECT_EQ(format("trailing %"), "trailing %");
}

TEST(Error, FailfCarriesTheFormattedMessage) {
  Result<int> r = failf("unable to update %s, %s", "id-1", "cause");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unable to update id-1, cause");
}

}  // namespace
}  // namespace base
