#pragma once

// The chart query service: a query of the service's query language over a time window, and
// the time series it yields. Unlike the object services it sends its arguments as URL query
// parameters, sends no body, and reads an answer without the "response" envelope.
//
//   chart::QueryParams params{.QueryString = "ts(cpu.load)"};
//   chart::Query query = client.NewQuery(params);
//   query.SetEndTime(std::chrono::system_clock::now());
//   query.SetStartTime(3600);                    // the hour before the end
//   auto answer = query.Execute();               // GET /api/v2/chart/api?e=...&q=...&s=...
//   std::fputs(answer->String().c_str(), stdout);
//
// The records live in namespace chart because orvant::QueryParams already names the URL
// query parameters of every request.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/orvanter.hpp"
#include "json/json.hpp"

namespace orvant::chart {

// The arguments of a query. Texts are sent only when not empty; flags always, as "true"
// or "false".
struct QueryParams {
  std::string Name{};                    // "n"
  std::string QueryString{};             // "q": the query
  std::string StartTime{};               // "s": decimal seconds since the epoch
  std::string EndTime{};                 // "e": decimal seconds since the epoch
  std::string Granularity{};             // "g"
  std::string MaxPoints{};               // "p"
  bool SeriesOutsideTimeWindow = false;  // "i"
  bool AutoEvents = false;               // "autoEvents"
  std::string SummarizationStrategy{};   // "summarization"
  bool ListMode = false;                 // "listmode"
  bool StrictMode = false;               // "strict"
  bool IncludeObsoleteMetrics = false;   // "includeObsoleteMetrics"
};

// A time and a value, in that order; the service sends two numbers.
using DataPoint = std::vector<double>;

struct TimeSeries {
  std::vector<DataPoint> DataPoints{};
  std::string Label{};
  std::string Host{};
  std::map<std::string, std::string> Tags{};
};
constexpr auto jsonFields(json::Tag<TimeSeries>) {
  return json::fields(json::field("data", &TimeSeries::DataPoints, json::Always),
                      json::field("label", &TimeSeries::Label, json::Always),
                      json::field("host", &TimeSeries::Host, json::Always),
                      json::field("tags", &TimeSeries::Tags, json::Always));
}

struct QueryResponse {
  std::string RawResponse{};  // the whole answer body, as it arrived
  std::vector<chart::TimeSeries> TimeSeries{};
  std::string Query{};
  std::map<std::string, std::int64_t> Stats{};
  std::string Name{};
  std::int64_t Granularity = 0;
  std::vector<std::string> Hosts{};
  std::string Warnings{};
  std::string ErrType{};
  std::string ErrMessage{};

  // The series as text: a warnings line, then per series a label line (with the host when
  // there is one), a line per tag and a line "%d %f" per point.
  std::string String() const;
  // The same text with each point's time, in whole seconds since the epoch, written by
  // `time` instead of in decimal.
  using TimeText = std::string (*)(std::int64_t seconds);
  std::string String(TimeText time) const;
};
constexpr auto jsonFields(json::Tag<QueryResponse>) {
  using R = QueryResponse;
  return json::fields(json::field("timeseries", &R::TimeSeries, json::Always),
                      json::field("query", &R::Query, json::Always), json::field("stats", &R::Stats, json::Always),
                      json::field("name", &R::Name, json::Always),
                      json::field("granularity", &R::Granularity, json::Always),
                      json::field("hostsUsed", &R::Hosts, json::Always),
                      json::field("warnings", &R::Warnings, json::Always),
                      json::field("errorType", &R::ErrType, json::Always),
                      json::field("errorMessage", &R::ErrMessage, json::Always));
}

// One query in progress. Params belongs to the caller; the time setters write into it.
struct Query {
  const Orvanter& client;
  QueryParams& Params;

  // GET "/api/v2/chart/api" with the parameters of Params and no body; the whole answer
  // is decoded, and kept as RawResponse.
  Result<QueryResponse> Execute() const;

  // Params.EndTime becomes the whole seconds of `end` since the epoch.
  void SetEndTime(std::chrono::system_clock::time_point end) const;

  // Params.StartTime becomes Params.EndTime minus `seconds`; the end time must be set, as a
  // decimal whole number.
  Status SetStartTime(std::int64_t seconds) const;
};

Query NewQuery(const Orvanter& client, QueryParams& params);

}  // namespace orvant::chart
