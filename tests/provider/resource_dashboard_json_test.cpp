/*
 * Pins down the exact normal text of dashboard JSON, the errors for text that cannot be used, and
 * the dashboard built from such text. The normalizer is driven by a table that pairs each input
 * with its full expected output, often made by minimalForm, and each row is also normalized a
 * second time and put through the validator. The refusal table compares whole messages, which give
 * a line and column for broken syntax and a dotted path for a value of the wrong kind. The last
 * test hands similar text to buildDashboardJson through a resource handle and expects the
 * validator's message when it is refused.
 */
#include "provider/resource_dashboard_json.hpp"
#include "provider/resources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace provider {
namespace {

// The members every normal form carries, between "tags" and "favorite" and after it, for a
// dashboard named "n" at the URL name "u" with nothing else set.
constexpr std::string_view kEmptyMiddle =
    R"(,"sections":null,"acl":{},"defaultTimeWindow":"","displayDescription":false,"displayQueryParameters":false,)"
    R"("displaySectionTableOfContents":false,"eventFilterType":"","eventQuery":"","favorite":false)";

// Both arguments are pasted in as raw JSON: tags must be a complete JSON value, and name must
// already be escaped, as the row on escapes does it. The id and url are fixed at "u", so inputs
// compared with this form must use that URL name.
std::string minimalForm(std::string_view tags = "{}", std::string_view name = "n") {
  return std::string(R"({"tags":)") + std::string(tags) + R"(,"name":")" + std::string(name) +
         R"(","id":"u","description":"","url":"u")" + std::string(kEmptyMiddle) +
         R"(,"parameters":{},"parameterDetails":null})";
}

// Members missing from the input are written out with their empty values, so the least input
// already gives the full minimal form. The id is replaced by the url, which turns "elsewhere" into
// "u". What the service maintains is dropped, apart from favorite, which stays in the form but is
// put back to false even when the input says true. The parameters member is likewise emptied:
// {"env":"prod"} comes out as {}.
TEST(NormalizeDashboardJson, GivesOneFormWhateverTheServiceOrTheEditorAdded) {
  struct Case {
    const char* what;
    std::string text;
    std::string normal;
  };
  const std::string minimal = minimalForm();
  // Empty customerTags give {}, while a filled list keeps b before a. In texts, angle brackets and
  // the ampersand are escaped, the slash is not, and a surrogate pair becomes one four-byte UTF-8
  // character. Each broken byte, the lone FF and the C3 with nothing after it, becomes the
  // replacement character EF BF BD. Detail keys sort by byte, so B (0x42) comes before b (0x62).
  // In chart settings an empty lineType disappears but a false showHosts stays, and 1e21 is
  // written as 1e+21.
  const Case cases[] = {
      {"the least", R"({"name":"n","url":"u"})", minimal},
      {"white space and member order", "\n{ \"url\" : \"u\",\n\t\"name\": \"n\" }\n", minimal},
      {"members the model does not know", R"({"name":"n","url":"u","orphan":true,"modifyAclAccess":{"a":[1]}})",
       minimal},
      {"what the service keeps up by itself",
       R"({"name":"n","url":"u","favorite":true,"numCharts":3,"numFavorites":2,"viewsLastDay":10,)"
       R"("viewsLastWeek":20,"viewsLastMonth":30,"creatorId":"c@example.com","updaterId":"u@example.com",)"
       R"("customer":"acme","createdEpochMillis":1700000000000,"updatedEpochMillis":1700000000001})",
       minimal},
      {"an id other than the url", R"({"name":"n","id":"elsewhere","url":"u"})", minimal},
      {"tags in their given order", R"({"name":"n","url":"u","tags":{"customerTags":["b","a"]}})",
       minimalForm(R"({"customerTags":["b","a"]})")},
      {"no tags", R"({"name":"n","url":"u","tags":{"customerTags":[]}})", minimal},
      {"escapes of texts",
       "{\"url\":\"u\",\"name\":\"<b> & \\\"q\\\" \\\\ / \\n\\r\\t \\u0001\\u001f \\u2028\\u2029 caf\xC3\xA9 "
       "\\ud83d\\ude00\"}",
       minimalForm("{}",
                   "\\u003cb\\u003e \\u0026 \\\"q\\\" \\\\ / \\n\\r\\t \\u0001\\u001f \\u2028\\u2029 caf\xC3\xA9 "
                   "\xF0\x9F\x98\x80")},
      {"bytes that are not UTF-8",
       "{\"url\":\"u\",\"name\":\"a\xFF"
       "b\xC3\"}",
       minimalForm("{}",
                   "a\xEF\xBF\xBD"
                   "b\xEF\xBF\xBD")},
      {"parameters and their details, keys in byte order",
       R"({"name":"n","url":"u","parameters":{"env":"prod"},"parameterDetails":{"b":{"label":"B"},)"
       R"("B":{"label":"upper","valuesToReadableStrings":{"z":"Z","A":"a"},"tagKey":"k"}}})",
       std::string(R"({"tags":{},"name":"n","id":"u","description":"","url":"u")") + std::string(kEmptyMiddle) +
           R"(,"parameters":{},"parameterDetails":{"B":{"label":"upper","defaultValue":"","hideFromView":false,)"
           R"("parameterType":"","valuesToReadableStrings":{"A":"a","z":"Z"},"tagKey":"k"},"b":{"label":"B",)"
           R"("defaultValue":"","hideFromView":false,"parameterType":"","valuesToReadableStrings":null}}})"},
      {"charts, their sources and settings",
       R"({"url":"u","name":"n","sections":[{"rows":[{"charts":[{"name":"c","chartSettings":{"max":0.1,)"
       R"x("ymin":1e-7,"ymax":1e21,"lineType":"","showHosts":false},"sources":[{"query":"ts(cpu)",)x"
       R"("disabled":false,"secondaryAxis":true,"sourceId":7}]},{"name":"d"}],"name":"r"}],"name":"s"}]})",
       std::string(R"({"tags":{},"name":"n","id":"u","description":"","url":"u","sections":[{"name":"s","rows":[)") +
           R"({"name":"r","heightFactor":0,"charts":[{"name":"c","description":"","base":0,)"
           R"("includeObsoleteMetrics":false,"interpolatePoints":false,"noDefaultEvents":false,"summarization":"",)"
           R"x("sources":[{"name":"","query":"ts(cpu)","scatterPlotSource":"","querybuilderEnabled":false,)x"
           R"("sourceDescription":"","secondaryAxis":true}],)"
           R"("chartSettings":{"max":0.1,"showHosts":false,"ymax":1e+21,"ymin":1e-7}},)"
           R"({"name":"d","description":"","base":0,"includeObsoleteMetrics":false,"interpolatePoints":false,)"
           R"("noDefaultEvents":false,"summarization":"","sources":null,"chartSettings":{}}]}]}],"acl":{},)"
           R"("defaultTimeWindow":"","displayDescription":false,"displayQueryParameters":false,)"
           R"("displaySectionTableOfContents":false,"eventFilterType":"","eventQuery":"","favorite":false,)"
           R"("parameters":{},"parameterDetails":null})"},
      {"the dashboard's own settings in the model's order",
       R"({"eventQuery":"q","hidden":true,"systemOwned":true,"deleted":true,"chartTitleScalar":2,"url":"u",)"
       R"("defaultStartTime":-5,"acl":{"canModify":["g2"],"canView":["g1"]},"name":"n","description":"d",)"
       R"("displayDescription":true,"chartTitleColor":"#000","defaultTimeWindow":"1h"})",
       R"({"tags":{},"name":"n","id":"u","description":"d","url":"u","sections":null,)"
       R"("acl":{"canView":["g1"],"canModify":["g2"]},"chartTitleColor":"#000","chartTitleScalar":2,)"
       R"("defaultStartTime":-5,"defaultTimeWindow":"1h","displayDescription":true,"displayQueryParameters":false,)"
       R"("displaySectionTableOfContents":false,"eventFilterType":"","eventQuery":"q","favorite":false,)"
       R"("deleted":true,"hidden":true,"systemOwned":true,"parameters":{},"parameterDetails":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string normal = NormalizeDashboardJson(c.text);
    EXPECT_EQ(normal, c.normal);
    // Normal text fed back in must come out unchanged, or comparing a stored form with a fresh one
    // could show a difference where there is none.
    EXPECT_EQ(NormalizeDashboardJson(normal), normal) << "not idempotent";
    // The validator gets the raw text, not the normal one, so unknown members and broken bytes
    // must be acceptable to it as well.
    EXPECT_EQ(ValidateDashboardJson(plugin::Value(c.text), "dashboard_json").errors, std::vector<std::string>{});
  }
}

TEST(ValidateDashboardJson, RefusesWhatDoesNotReadAsADashboardOrHasNoUrl) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The first text is 21 characters long, so column 22 lies just past its end; in "not json" the n
  // could begin null, and the o at column 2 rules that out. 9223372036854775808 is one more than a
  // signed 64-bit integer holds. 1e400 fails in the parser, with a position, while 1e39 fits a
  // double and fails only at the 32-bit field, with a path. 50.0 is refused for how it is written,
  // although its value is whole. The 600 brackets exceed the limit of 512.
  const Case cases[] = {
      {R"({"url": "u", "name": )", "json: parse error at line 1, column 22: invalid value"},
      {"not json", "json: parse error at line 1, column 2: invalid value"},
      {R"({"url":"u","sections":5})", R"(json: "sections": expected an array, got number)"},
      {R"({"url":"u","tags":["a","b"]})", R"(json: "tags": expected an object, got array)"},
      {R"({"url":"u","chartTitleScalar":9223372036854775808})",
       R"(json: "chartTitleScalar": number 9223372036854775808 is out of range)"},
      {R"({"url":"u","defaultEndTime":1e400})",
       "json: parse error at line 1, column 29: number beyond the range of a double"},
      {R"({"url":"u","sections":)" + std::string(600, '[') + std::string(600, ']') + "}",
       "json: nesting deeper than 512 levels"},
      {R"({"url":"u","sections":[{"rows":[{"charts":[{"chartSettings":{"ymax":1e39}}]}]}]})",
       R"(json: "sections.rows.charts.chartSettings.ymax": number 1e39 is beyond the range of a 32-bit float, )"
       "-3.4028235e38 to 3.4028235e38"},
      {R"({"url":"u","sections":[{"rows":[{"heightFactor":50.0}]}]})",
       R"(json: "sections.rows.heightFactor": expected a whole number, got 50.0)"},
      {R"({"name":"n"})", R"(the dashboard has no "url": its URL name is its identifier at the service)"},
      {R"({"name":"n","url":""})", R"(the dashboard has no "url": its URL name is its identifier at the service)"},
  };
  for (const auto& c : cases) {
    // Cut short because the nesting case alone is more than 1200 characters long.
    SCOPED_TRACE(c.text.substr(0, 60));
    auto result = ValidateDashboardJson(plugin::Value(c.text), "dashboard_json");
    // Comparing the whole list also proves that one bad text gives exactly one error, so a missing
    // url is not reported on top of a parse failure.
    EXPECT_EQ(result.errors, std::vector<std::string>{c.error});
    EXPECT_EQ(result.warnings, std::vector<std::string>{});
  }
}

TEST(BuildDashboardJson, NamesTheDashboardByItsUrlAndRefusesATextThatDoesNotRead) {
  plugin::Schema schema = plugin::withIdAttribute(resourceDashboardJson().schema);
  auto handleWith = [&](std::string text) {
    return plugin::ResourceHandle(schema, plugin::Value(),
                                  plugin::Value::map({{"dashboard_json", plugin::Value(std::move(text))}}));
  };
  // The text's own id "other" loses to the url here too, just as in the normal form, so the built
  // ID is "u".
  auto built = buildDashboardJson(handleWith(R"({"name":"n","id":"other","url":"u"})"));
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->ID, "u");
  EXPECT_EQ(built->Name, "n");

  // The builder reads the text itself and reports a failure, without relying on validation having
  // run before it.
  auto refused = buildDashboardJson(handleWith(R"({"url":"u","sections":5})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, R"(json: "sections": expected an array, got number)");
}

}  // namespace
}  // namespace provider
