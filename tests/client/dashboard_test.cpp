/*
 * Pins down the JSON text of dashboards and the requests that the dashboard service sends. The
 * JSON tests encode records or decode answers and compare exact text, so member order, omitted
 * members and number formatting all count. The service tests script answers into a
 * RecordingOrvanter, call the service and then read the recorded requests. Answers are handed out
 * in call order, so a call added to a test needs its own answer at the matching place.
 */
#include "client/dashboard.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::Chart;
using orvant::ChartSetting;
using orvant::Dashboard;
using orvant::Dashboards;
using orvant::ParameterDetail;

constexpr const char* kEmpty = R"({"response":null})";

// Folds a failed encode into the returned text, so that a comparison with the expected JSON shows
// the error message instead of dereferencing a result that holds no text.
std::string encoded(const auto& value) {
  auto text = json::encode(value);
  return text ? *text : "error: " + text.error().message;
}

// What every dashboard built without tags, sections or parameters carries.
constexpr const char* kBareDashboard =
    R"({"tags":{},"name":"Ops","id":"ops","description":"","url":"ops","sections":[],"acl":{},)"
    R"("defaultTimeWindow":"","displayDescription":false,"displayQueryParameters":false,)"
    R"("displaySectionTableOfContents":false,"eventFilterType":"BYCHART","eventQuery":"","favorite":false,)"
    R"("parameters":{},"parameterDetails":{}})";

// Sections and ParameterDetails are given empty containers on purpose. Left unset they are written
// as null instead of [] and {}, and the text would no longer match kBareDashboard.
Dashboard bareDashboard() {
  return Dashboard{.Name = "Ops",
                   .ID = "ops",
                   .Url = "ops",
                   .Sections = std::vector<orvant::Section>{},
                   .EventFilterType = "BYCHART",
                   .ParameterDetails = std::map<std::string, ParameterDetail>{}};
}

TEST(DashboardJson, TheTagsWrapperLeadsAndIsEmptyWithoutTags) {
  Dashboard dashboard = bareDashboard();
  EXPECT_EQ(encoded(dashboard), kBareDashboard);

  // The tags are out of alphabetical order, so an encoder that sorted them would fail the next
  // check.
  dashboard.Tags = {"z", "a"};
  std::string text = encoded(dashboard);
  EXPECT_TRUE(text.starts_with(R"({"tags":{"customerTags":["z","a"]},"name":"Ops",)")) << text;
  // In the expected text the key starts at offset 10, so a search from offset 20 skips it and
  // could only find a second one, such as the tags written again as an ordinary member.
  EXPECT_EQ(text.find("customerTags", 20), std::string::npos) << "the tags appear once";
}

TEST(DashboardJson, TheNestedTreeIsWrittenWithItsOwnRules) {
  Dashboard dashboard = bareDashboard();
  // Units, and the source's disabled flag, color and secondary axis, stay unset here. The expected
  // text has no member for them, while an unset row name, heightFactor and base are still written
  // as "" and 0.
  Chart chart{.Name = "cpu",
              .Summarization = "MEAN",
              .Sources = std::vector<orvant::Source>{{.Name = "s", .Query = "ts(cpu)", .ScatterPlotSource = "Y"}}};
  dashboard.Sections = std::vector<orvant::Section>{
      {.Name = "A", .Rows = std::vector<orvant::Row>{{.Charts = std::vector<Chart>{chart}}}}};
  EXPECT_EQ(encoded(dashboard.Sections),
            R"([{"name":"A","rows":[{"name":"","heightFactor":0,"charts":[{"name":"cpu","description":"",)"
            R"("base":0,"includeObsoleteMetrics":false,"interpolatePoints":false,"noDefaultEvents":false,)"
            R"x("summarization":"MEAN","sources":[{"name":"s","query":"ts(cpu)","scatterPlotSource":"Y",)x"
            R"("querybuilderEnabled":false,"sourceDescription":""}],"chartSettings":{}}]}]}])");

  // The keys show that the output follows the byte order of std::map and does not ignore case: "B"
  // comes before "a" and "b", and inside "b" the key "X" comes before "y". An unset
  // ValuesToReadableStrings is written as null, but queryValue appears only in the entry that sets
  // it.
  dashboard.ParameterDetails = std::map<std::string, ParameterDetail>{
      {"b", {.Label = "B", .ValuesToReadableStrings = std::map<std::string, std::string>{{"y", "1"}, {"X", "2"}}}},
      {"B", {.QueryValue = "q"}},
      {"a", {}}};
  EXPECT_EQ(encoded(dashboard.ParameterDetails),
            R"({"B":{"label":"","defaultValue":"","hideFromView":false,"parameterType":"",)"
            R"("valuesToReadableStrings":null,"queryValue":"q"},)"
            R"("a":{"label":"","defaultValue":"","hideFromView":false,"parameterType":"",)"
            R"("valuesToReadableStrings":null},)"
            R"("b":{"label":"B","defaultValue":"","hideFromView":false,"parameterType":"",)"
            R"("valuesToReadableStrings":{"X":"2","y":"1"}}})");
}

TEST(DashboardJson, ChartSettingsWriteOnlyWhatIsSetAndFloatsInTheirShortestForm) {
  // Each pair holds a setting and its exact text. The float cases need formatting at float
  // precision: 0.1f widened to double would print as 0.10000000149011612 instead of 0.1.
  const std::pair<ChartSetting, std::string> cases[] = {
      {{}, "{}"},
      {{.Type = "line"}, R"({"type":"line"})"},
      {{.Max = 0.1f, .Min = -5, .Ymax = 1e-7f, .Ymin = 3.4e38f}, R"({"max":0.1,"min":-5,"ymax":1e-7,"ymin":3.4e+38})"},
      // A number or flag that is set is written, zero or false too; texts and lists stay out when empty.
      {{.ColumnTags = "",
        .CustomTags = {},
        .Min = 0,
        .ShowHosts = false,
        .ShowLabels = false,
        .SparklineDecimalPrecision = 0},
       R"({"min":0,"showHosts":false,"showLabels":false,"sparklineDecimalPrecision":0})"},
      {{.SparklineValueColorMapValues = {1, -2},
        .SparklineValueColorMapValuesV2 = {1.5f, 2.25f},
        .SparklineValueTextMapThresholds = {0.3f}},
       R"({"sparklineValueColorMapValues":[1,-2],"sparklineValueColorMapValuesV2":[1.5,2.25],)"
       R"("sparklineValueTextMapThresholds":[0.3]})"},
  };
  // Each text is used in both directions: the setting must encode to it, and decoding it and
  // encoding again must give it back. For the zero and false case this proves that the reader
  // tells a member that is set to zero from one that is missing.
  for (const auto& [setting, text] : cases) {
    EXPECT_EQ(encoded(setting), text);
    // Decoding fills a record in place, so each case needs a fresh one; otherwise members from an
    // earlier case would stay and be written too.
    ChartSetting read;
    ASSERT_TRUE(json::decode(text, read));
    EXPECT_EQ(encoded(read), text) << "a zero that was read is a zero that is written";
  }

  // JSON has no number for infinity, so the encoder must fail instead of writing something
  // unreadable, and its message must name the member at fault.
  ChartSetting infinite{.Max = std::numeric_limits<float>::infinity()};
  auto refused = json::encode(infinite);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("\"max\""), std::string::npos) << refused.error().message;
}

// Every member the model knows, in the order it is written: what the service answers travels
// back unchanged, and members the model does not know are dropped.
TEST(DashboardJson, AWholeAnswerTravelsBackUnchanged) {
  // No flag in this text is false and no number is zero. A member lost on reading or on writing
  // would therefore disappear or fall back to a default, and the comparison below would show it.
  const std::string settings =
      R"({"autoColumnTags":true,"columnTags":"ct","customTags":["c1"],"expectedDataSpacing":60,)"
      R"("fixedLegendDisplayStats":["MAX"],"fixedLegendEnabled":true,"fixedLegendFilterField":"CURRENT",)"
      R"("fixedLegendFilterLimit":5,"fixedLegendFilterSort":"TOP","fixedLegendHideLabel":true,)"
      R"("fixedLegendPosition":"RIGHT","fixedLegendUseRawStats":true,"groupBySource":true,)"
      R"("invertDynamicLegendHoverControl":true,"lineType":"linear","max":0.1,"min":-0.5,"numTags":3,)"
      R"("plainMarkdownContent":"# hi","showHosts":true,"showLabels":true,"showRawValues":true,)"
      R"("sortValuesDescending":true,"sparklineDecimalPrecision":2,"sparklineDisplayColor":"red",)"
      R"("sparklineDisplayFontSize":"100","sparklineDisplayHorizontalPosition":"LEFT",)"
      R"("sparklineDisplayPostfix":"%","sparklineDisplayPrefix":"$","sparklineDisplayValueType":"VALUE",)"
      R"("sparklineDisplayVerticalPosition":"TOP","sparklineFillColor":"blue","sparklineLineColor":"green",)"
      R"("sparklineSize":"BOTTOM","sparklineValueColorMapApplyTo":"TEXT","sparklineValueColorMapColors":["a","b"],)"
      R"("sparklineValueColorMapValues":[1],"sparklineValueColorMapValuesV2":[1.5],)"
      R"("sparklineValueTextMapText":["lo","hi"],"sparklineValueTextMapThresholds":[2.25],"stackType":"zero",)"
      R"("tagMode":"all","timeBasedColoring":true,"type":"line","windowing":"full","windowSize":10,"xmax":1,)"
      R"("xmin":2,"y0ScaleSIBy1024":true,"y0UnitAutoscaling":true,"y1Max":3,"y1Min":4,"y1ScaleSIBy1024":true,)"
      R"("y1UnitAutoscaling":true,"y1Units":"ms","ymax":5,"ymin":-5})";
  const std::string answer =
      R"({"tags":{"customerTags":["t"]},"name":"Ops","id":"ops","description":"d","url":"ops",)"
      R"("sections":[{"name":"A","rows":[{"name":"r","heightFactor":50,"charts":[{"name":"c","description":"cd",)"
      R"("base":1,"includeObsoleteMetrics":true,"interpolatePoints":true,"noDefaultEvents":true,)"
      R"("summarization":"MAX","sources":[{"name":"s","query":"q","disabled":true,"scatterPlotSource":"X",)"
      R"("querybuilderEnabled":true,"sourceDescription":"sd","sourceColor":"#fff","secondaryAxis":true}],)"
      R"("units":"ms","chartSettings":)" +
      settings +
      R"(}]}]}],"acl":{"canView":["v"],"canModify":["m"]},"chartTitleBgColor":"bg","chartTitleColor":"fg",)"
      R"("chartTitleScalar":2,"defaultEndTime":9,"defaultStartTime":8,"defaultTimeWindow":"2h",)"
      R"("displayDescription":true,"displayQueryParameters":true,"displaySectionTableOfContents":true,)"
      R"x("eventFilterType":"BYDASHBOARD","eventQuery":"events()","favorite":true,"customer":"acme",)x"
      R"("deleted":true,"hidden":true,"numCharts":1,"numFavorites":2,"creatorId":"c@x","updaterId":"u@x",)"
      R"("systemOwned":true,"viewsLastDay":3,"viewsLastMonth":4,"viewsLastWeek":5,"createdEpochMillis":6,)"
      R"("updatedEpochMillis":7,"parameters":{},"parameterDetails":{"env":{"label":"Env","defaultValue":"prod",)"
      R"("hideFromView":true,"parameterType":"SIMPLE","valuesToReadableStrings":{"prod":"Production"},)"
      R"("queryValue":"qv","tagKey":"tk","dynamicFieldType":"SOURCE"}}})";
  Dashboard dashboard;
  ASSERT_TRUE(json::decode(answer, dashboard));
  EXPECT_EQ(encoded(dashboard), answer);

  // The replaced text "parameters":{} is 15 characters long, quotes included, so the length must
  // change along with the search text. Both additions have to vanish: parameters is written as {}
  // whatever was read, and "unknown" has no member to go to.
  std::string withExtras = answer;
  withExtras.replace(withExtras.find(R"("parameters":{})"), 15, R"("parameters":{"x":1},"unknown":[1,2])");
  Dashboard again;
  ASSERT_TRUE(json::decode(withExtras, again));
  EXPECT_EQ(encoded(again), answer);
}

TEST(DashboardJson, ReadingFillsInPlaceButAnAnswerWithoutTagsEmptiesThem) {
  // The three ways in which an answer can come without tags. Each must clear the old ones, while
  // ID and Url, which these answers lack as well, keep their values.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"n"})", "no tags member"},
      {R"({"tags":{}})", "no customerTags member"},
      {R"({"tags":{"customerTags":null}})", "null customerTags"},
  };
  for (const auto& [answer, what] : cases) {
    SCOPED_TRACE(what);
    // The record starts with old values in all three fields; with an empty record, clearing and
    // keeping would look the same.
    Dashboard dashboard{.ID = "ops", .Tags = {"old"}, .Url = "ops"};
    ASSERT_TRUE(json::decode(answer, dashboard));
    EXPECT_TRUE(dashboard.Tags.empty());
    EXPECT_EQ(dashboard.ID, "ops");
    EXPECT_EQ(dashboard.Url, "ops");
  }

  // Unlike bareDashboard, this record never had its Sections or ParameterDetails set, so both are
  // written as null. The tags and parameters members are written as {} even so.
  Dashboard decoded;
  ASSERT_TRUE(json::decode(R"({"name":"n"})", decoded));
  std::string text = encoded(decoded);
  EXPECT_TRUE(text.starts_with(R"({"tags":{},"name":"n","id":"","description":"","url":"","sections":null,)")) << text;
  EXPECT_TRUE(text.ends_with(R"("parameters":{},"parameterDetails":null})")) << text;
}

TEST(DashboardJson, MembersOfTheWrongKindAreErrorsThatNameThem) {
  // Each answer is valid JSON with one value of the wrong kind. The chartSettings case puts it
  // below sections, rows and charts, and the error must still name the innermost member, max. The
  // parameterDetails case asks only that the outer member be named.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"sections":5})", "\"sections\""},
      {R"({"tags":["a"]})", "\"tags\""},
      {R"({"sections":[{"rows":[{"charts":[{"chartSettings":{"max":"x"}}]}]}]})", "max"},
      {R"({"parameterDetails":{"p":{"valuesToReadableStrings":{"a":1}}}})", "parameterDetails"},
      {R"({"parameters":[]})", "\"parameters\""},
  };
  for (const auto& [answer, key] : cases) {
    SCOPED_TRACE(answer);
    Dashboard dashboard;
    auto read = json::decode(answer, dashboard);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find(key), std::string::npos) << read.error().message;
  }
}

// Identifiers, paths and the trash flag: object_service_test.cpp.
TEST(Dashboards, AnswersFillTheRecordAndAFailedDeleteKeepsTheIdentifier) {
  // The answers serve Create, Get and Delete in turn. The second has no id and the third is a
  // failure, so the checks after each call show what that call leaves of the record.
  RecordingOrvanter service({R"({"response":{"id":"a/b","name":"Ops"}})", R"({"response":{"name":"Ops 2"}})",
                             base::fail("server returned 500 Internal Server Error\n\n")});
  Dashboards dashboards(service);
  Dashboard dashboard = bareDashboard();
  // bareDashboard sets ID to "ops". Clearing it makes the record look new, and the "a/b" expected
  // after Create can then come only from the answer.
  dashboard.ID = "";
  ASSERT_TRUE(dashboards.Create(dashboard));
  EXPECT_EQ(dashboard.ID, "a/b");
  ASSERT_TRUE(dashboards.Get(dashboard));
  EXPECT_EQ(dashboard.ID, "a/b");  // an answer without "id" keeps the one asked for
  EXPECT_EQ(dashboard.Name, "Ops 2");
  // A deletion that succeeds empties the identifier, as object_service_test.cpp expects. One that
  // fails must leave it, because the record still stands for a dashboard that the caller may want
  // to delete again.
  auto failed = dashboards.Delete(dashboard, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "server returned 500 Internal Server Error\n\n");
  EXPECT_EQ(dashboard.ID, "a/b");

  ASSERT_EQ(service.sent.size(), 3u);
  // The answers have changed `dashboard` since it was sent, so the expected body is encoded from a
  // new record in the state that Create was given.
  Dashboard created = bareDashboard();
  created.ID = "";
  EXPECT_EQ(service.sent[0].body, encoded(created));
}

TEST(Dashboards, SetTagsPostsTheWholeListAndIgnoresTheAnswer) {
  struct Case {
    std::vector<std::string> tags;
    std::string body;
  };
  // An empty list is posted as [] and not skipped, which is how a caller removes the tags. The
  // second case has "b" before "a" to show that the order is kept.
  const Case cases[] = {{{}, "[]"}, {{"b", "a"}, R"(["b","a"])"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // This answer cannot be decoded, so the call can succeed only if the body of the answer is
    // never parsed.
    RecordingOrvanter service({"not json at all"});
    ASSERT_TRUE(Dashboards(service).SetTags("a/b", c.tags));
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].method, "POST");
    // The slash in the identifier is escaped. Left as it is, it would split "a/b" into two path
    // segments and address a different path.
    EXPECT_EQ(service.sent[0].path, "/api/v2/dashboard/a%2Fb/tag");
    EXPECT_EQ(service.sent[0].params, std::nullopt);
    EXPECT_EQ(service.sent[0].body, c.body);
  }

  // Ignoring the answer's text does not mean ignoring failure: an error from the exchange comes
  // back with its message unchanged.
  RecordingOrvanter refusing({base::fail("server returned 403 Forbidden\n\n")});
  auto refused = Dashboards(refusing).SetTags("ops", {"a"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "server returned 403 Forbidden\n\n");
}

TEST(Dashboards, FindAndSetACLUseTheDashboardPaths) {
  // The first answer is the page that Find reads. SetACL gets an empty body and must still
  // succeed, so it cannot depend on JSON in the answer.
  RecordingOrvanter service(
      {R"({"response":{"items":[{"id":"d1","tags":{"customerTags":["x"]}}],"moreItems":false}})", ""});
  Dashboards dashboards(service);
  auto found = dashboards.Find({{"id", "d1", "EXACT"}});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].Tags, std::vector<std::string>{"x"});
  ASSERT_TRUE(dashboards.SetACL("d1", {"v"}, {}));
  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(service.sent[0].path, "/api/v2/search/dashboard");
  EXPECT_EQ(service.sent[1].method, "PUT");
  EXPECT_EQ(service.sent[1].path, "/api/v2/dashboard/acl/set");
  // The identifier travels in the body here and not in the path, inside a list with one entry. The
  // empty third argument of SetACL adds no member at all, not even an empty list.
  EXPECT_EQ(service.sent[1].body, R"([{"entityId":"d1","viewAcl":["v"]}])");
}

}  // namespace
