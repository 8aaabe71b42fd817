/*
 * Runs chart queries and renders their answers as text. `SetEndTime` and `SetStartTime` fill in
 * the time window as decimal seconds, and the end must be set first because the start is computed
 * from it. `Execute` turns the parameters into a GET request through two name tables, sends it
 * through the client and decodes the answer, keeping the raw body beside the decoded data.
 * `QueryResponse::String` then prints warnings, series, tags and points, with the caller choosing
 * how times are written.
 */
#include "client/query.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace orvant::chart {

namespace {

constexpr std::string_view kChartPath = "/api/v2/chart/api";

// A field of QueryParams and its name on the wire.
template <class T>
struct Parameter {
  std::string_view name;
  // A pointer to member, so one loop can read a different field of the same QueryParams for each
  // table row.
  T QueryParams::*field;
};
using TextParameter = Parameter<std::string>;
using FlagParameter = Parameter<bool>;

constexpr std::array kTextParameters{
    TextParameter{"n", &QueryParams::Name},
    TextParameter{"q", &QueryParams::QueryString},
    TextParameter{"s", &QueryParams::StartTime},
    TextParameter{"e", &QueryParams::EndTime},
    TextParameter{"g", &QueryParams::Granularity},
    TextParameter{"p", &QueryParams::MaxPoints},
    TextParameter{"summarization", &QueryParams::SummarizationStrategy},
};

constexpr std::array kFlagParameters{
    FlagParameter{"i", &QueryParams::SeriesOutsideTimeWindow},
    FlagParameter{"autoEvents", &QueryParams::AutoEvents},
    FlagParameter{"listmode", &QueryParams::ListMode},
    FlagParameter{"strict", &QueryParams::StrictMode},
    FlagParameter{"includeObsoleteMetrics", &QueryParams::IncludeObsoleteMetrics},
};

// The two groups differ: an empty text is left out, while a flag is sent either way, as "true" or
// "false". `emplace` keeps the first value for a repeated key, so names must stay unique across
// both tables. Table order has no effect on the result, since the map sorts by key.
orvant::QueryParams parametersOf(const QueryParams& params) {
  orvant::QueryParams sent;
  for (const auto& text : kTextParameters) {
    if (!(params.*text.field).empty()) sent.emplace(text.name, params.*text.field);
  }
  for (const auto& flag : kFlagParameters) sent.emplace(flag.name, params.*flag.field ? "true" : "false");
  return sent;
}

// The time of a point as whole seconds, cut toward zero; a time beyond the range of whole
// numbers is held at its end rather than overflowing.
std::int64_t wholeTime(double time) {
  // The literal is 2^63 - 1, which a double cannot hold, so it rounds up to 2^63. That is one past
  // the largest int64, hence `>=` below: converting 2^63 itself would be undefined behaviour.
  constexpr double kLimit = 9223372036854775807.0;  // 2^63
  // NaN compares false with everything, so it would slip past both range checks and reach the
  // cast.
  if (std::isnan(time)) return 0;
  if (time >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (time <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(time));
}

std::string decimalTime(std::int64_t seconds) { return std::to_string(seconds); }

// "%d %f": the time cut to whole seconds, the value with six decimals. A point the service
// sent short has 0 for what is missing; numbers after the second are not shown.
std::string pointLine(const DataPoint& point, QueryResponse::TimeText timeText) {
  double time = point.size() > 0 ? point[0] : 0;
  double value = point.size() > 1 ? point[1] : 0;
  std::string line = timeText(wholeTime(time));
  // A huge value takes hundreds of digits in fixed-point notation; ask for the length first.
  int length = std::snprintf(nullptr, 0, " %f\n", value);
  std::size_t start = line.size();
  // The measured length excludes the terminating null. The second call passes length + 1, and the
  // extra byte lands on the string's own terminator: for 2.5, " 2.500000\n" takes 10 characters
  // and 11 bytes are written.
  line.resize(start + static_cast<std::size_t>(length));
  std::snprintf(line.data() + start, static_cast<std::size_t>(length) + 1, " %f\n", value);
  return line;
}

}  // namespace

Query NewQuery(const Orvanter& client, QueryParams& params) { return Query{client, params}; }

Result<QueryResponse> Query::Execute() const {
  auto request = client.NewRequest("GET", kChartPath, parametersOf(Params), std::nullopt);
  if (!request) return std::unexpected(request.error());
  auto answer = client.Do(*request);
  if (!answer) return std::unexpected(answer.error());
  QueryResponse response;
  if (auto decoded = json::decode(*answer, response); !decoded) return std::unexpected(decoded.error());
  // The move must follow the decoding, which still reads the body. A body that fails to decode is
  // returned only as an error, without its raw text.
  response.RawResponse = std::move(*answer);
  return response;
}

void Query::SetEndTime(std::chrono::system_clock::time_point end) const {
  // `floor` rounds down before the epoch too: -1.5 s becomes -2, where a plain duration_cast would
  // give -1.
  auto seconds = std::chrono::floor<std::chrono::seconds>(end.time_since_epoch()).count();
  Params.EndTime = std::to_string(seconds);
}

// Counts back from the end time: with EndTime "1700000000" and 3600 seconds, StartTime becomes
// "1699996400". Every failure returns before the assignment, so the old StartTime survives.
Status Query::SetStartTime(std::int64_t seconds) const {
  const std::string& end = Params.EndTime;
  if (end.empty()) return base::fail("ensure end-time is configured");
  std::int64_t endSeconds = 0;
  auto [stop, failure] = std::from_chars(end.data(), end.data() + end.size(), endSeconds);
  if (failure == std::errc::result_out_of_range) return base::failf("parsing end-time \"%s\": value out of range", end);
  // `from_chars` stops quietly at the first character it cannot use, so "170x" would pass as 170
  // without the check that it reached the end. It also takes no leading space or plus sign.
  if (failure != std::errc() || stop != end.data() + end.size()) {
    return base::failf("parsing end-time \"%s\": invalid syntax", end);
  }
  std::int64_t start = 0;
  // Signed overflow is undefined in C++, so the builtin reports it instead. A negative `seconds`
  // can overflow upward as well, for example the largest end time minus -1.
  if (__builtin_sub_overflow(endSeconds, seconds, &start)) {
    return base::failf("end-time %s minus %d seconds is out of range", end, seconds);
  }
  Params.StartTime = std::to_string(start);
  return {};
}

std::string QueryResponse::String() const { return String(decimalTime); }

// Each point's time goes through `time` as whole seconds, so [1.9, 2.5] prints as "1 2.500000"
// with the default `decimalTime`. A series without a host gets its label alone, with no " : ".
std::string QueryResponse::String(TimeText time) const {
  std::string text;
  if (!Warnings.empty()) text += base::format("Warnings : %s\n", Warnings);
  for (const auto& series : TimeSeries) {
    text += series.Host.empty() ? base::format("%s\n", series.Label)
                                : base::format("%s : %s\n", series.Label, series.Host);
    for (const auto& [key, value] : series.Tags) text += base::format("%s : %s\n", key, value);
    for (const auto& point : series.DataPoints) text += pointLine(point, time);
  }
  return text;
}

}  // namespace orvant::chart
