/*
 * Checks the chart route by handing calls straight to a Router, with no server or network between.
 * Each request goes through chart(), which builds a new Store and Router, so no test leans on
 * state left by an earlier request. The tests cover how the window and granularity decide the
 * points, that equal requests get equal answers, and which parameters are refused.
 */
#include "sandbox/chart.hpp"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

Reply chart(std::multimap<std::string, std::string> params, std::string_view method = "GET") {
  Store store{objectTypes()};
  Router router{objectTypes(), store};
  return router.answer(Call{method, pathSegments("/api/v2/chart/api"), std::move(params), ""});
}

TEST(ChartRoute, AnswersBareJsonWithOneSeriesMadeFromTheQueryAndWindow) {
  Reply reply = chart({{"q", "ts(cpu)"}, {"s", "1000"}, {"e", "1100"}, {"g", "s"}, {"p", "5"}, {"n", "named"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json body = Json::parse(reply.body);
  EXPECT_FALSE(body.contains("response")) << "no envelope";
  EXPECT_EQ(body["name"], "named");
  EXPECT_EQ(body["query"], "ts(cpu)");
  // The window is 1100 - 1000 = 100 seconds and p asks for five points, so the one-second step
  // grows to 100 / 5 = 20. The points then fall on 1000, 1020, 1040, 1060 and 1080; 1100 would be
  // a sixth.
  EXPECT_EQ(body["granularity"], 20) << "widened so that five points span the window";
  const Json& series = body["timeseries"].at(0);
  EXPECT_EQ(series["label"], "ts(cpu)");
  ASSERT_EQ(series["data"].size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(series["data"][i][0], 1000 + 20 * std::int64_t(i));
    EXPECT_TRUE(series["data"][i][1].is_number());
  }
  EXPECT_EQ(body["stats"]["points"], 5);

  EXPECT_EQ(chart({{"q", "ts(cpu)"}, {"s", "1000"}, {"e", "1100"}, {"g", "s"}, {"p", "5"}, {"n", "named"}}).body,
            reply.body);
  EXPECT_NE(chart({{"q", "ts(mem)"}, {"s", "1000"}, {"e", "1100"}, {"g", "s"}, {"p", "5"}}).body, reply.body);
}

TEST(ChartRoute, PointsLieOnTheGranularityInsideTheWindow) {
  Json body = Json::parse(chart({{"q", "x"}, {"s", "61"}, {"e", "300"}, {"g", "m"}}).body);
  EXPECT_EQ(body["timeseries"][0]["data"].size(), 4u);  // 120, 180, 240, 300
  EXPECT_EQ(body["timeseries"][0]["data"][0][0], 120);
  EXPECT_EQ(body["name"], "x");

  // No multiple of 60 lies between 61 and 62, so the series is still there but holds no points.
  body = Json::parse(chart({{"q", "x"}, {"s", "61"}, {"e", "62"}, {"g", "m"}}).body);
  EXPECT_TRUE(body["timeseries"][0]["data"].empty());
}

TEST(ChartRoute, RefusesWhatItCannotAnswer) {
  const std::multimap<std::string, std::string> refused[] = {
      {{"s", "1"}},
      {{"q", ""}, {"s", "1"}},
      {{"q", "x"}},
      {{"q", "x"}, {"s", "-1"}},
      {{"q", "x"}, {"s", "1x"}},
      {{"q", "x"}, {"s", "100"}, {"e", "99"}},
      {{"q", "x"}, {"s", "1"}, {"e", "999999999999"}},
      {{"q", "x"}, {"s", "1"}, {"g", "w"}},
      {{"q", "x"}, {"s", "1"}, {"p", "0"}},
      {{"q", "x"}, {"s", "1"}, {"p", "10001"}},
  };
  // A chart that succeeds is bare JSON, but a refusal comes in the envelope, so both the status
  // code and the envelope's result are checked.
  for (const auto& params : refused) {
    Reply reply = chart(params);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(Json::parse(reply.body)["status"]["result"], "ERROR");
  }
  EXPECT_EQ(chart({{"q", "x"}, {"s", "1"}}, "POST").status, 404);
}

}  // namespace
}  // namespace sandbox
