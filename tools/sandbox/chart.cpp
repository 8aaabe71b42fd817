/*
 * Answers a chart query with one computed series. chartReply matches the call, windowOf checks the
 * parameters and settles start, end and step, and seriesOf walks that window, asking valueAt for
 * the value at each time. No state is kept between calls, and the clock affects the answer only
 * when the end is left out.
 */
#include "sandbox/chart.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>

namespace sandbox {
namespace {

constexpr std::array<std::string_view, 4> chartPath{"api", "v2", "chart", "api"};

// Times beyond this (the year 5138) are refused, so that no window arithmetic overflows.
constexpr std::int64_t latestSeconds = 99'999'999'999;
constexpr std::int64_t defaultMaxPoints = 100;
constexpr std::int64_t mostMaxPoints = 10'000;

struct Granularity {
  std::string_view name;
  std::int64_t seconds;
};
constexpr std::array granularities{Granularity{"s", 1}, Granularity{"m", 60}, Granularity{"h", 3600},
                                   Granularity{"d", 86400}};

// Null means the parameter is absent, which differs from present but empty. The pointer leads into
// the call's own map and lives no longer than it.
const std::string* paramOf(const Call& call, const std::string& key) {
  auto param = call.params.find(key);
  return param == call.params.end() ? nullptr : &param->second;
}

// An absent parameter gives the fallback, which is not checked against the range. The text must be
// consumed whole: "12x", "+5", " 5" and an empty text are refused, as is a number too large for 64
// bits.
Answer<std::int64_t> wholeParam(const Call& call, const std::string& key, std::int64_t lowest, std::int64_t highest,
                                std::int64_t fallback) {
  const std::string* text = paramOf(call, key);
  if (text == nullptr) return fallback;
  std::int64_t value = 0;
  auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (failure != std::errc() || end != text->data() + text->size() || value < lowest || value > highest) {
    return refuse(400, "the query parameter \"%s\" must be a whole number from %d to %d, not \"%s\"", key, lowest,
                  highest, *text);
  }
  return value;
}

Answer<std::int64_t> granularityOf(const Call& call) {
  const std::string* name = paramOf(call, "g");
  if (name == nullptr) return 1;
  auto known = std::ranges::find(granularities, *name, &Granularity::name);
  if (known == granularities.end())
    return refuse(400, "the query parameter \"g\" must be s, m, h or d, not \"%s\"", *name);
  return known->seconds;
}

std::int64_t nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// FNV-1a: the same on every machine and run, unlike std::hash.
std::uint64_t fingerprint(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  // The unsigned char keeps bytes above 127 from being sign-extended before the XOR. The
  // multiplication wraps modulo 2^64, as the hash requires.
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// A wave around a level that the query picks, one period an hour, in hundredths.
double valueAt(std::uint64_t query, std::int64_t time) {
  // The level runs from 10 to 99 and the wave swings a quarter of it either way: a remainder of 30
  // gives level 40 and values from 30 to 50. The phase uses higher bits of the hash, so queries
  // with equal levels can still differ.
  double level = 10 + double(query % 90);
  double phase = double((query >> 8) % 3600);
  double wave = std::sin(2 * std::numbers::pi * (double(time) + phase) / 3600);
  return std::round((level + level / 4 * wave) * 100) / 100;
}

// Built by windowOf alone, which ensures that start <= end and that step and maxPoints are at
// least 1; seriesOf divides by step and relies on this.
struct Window {
  std::string query;
  std::int64_t start;
  std::int64_t end;
  std::int64_t step;
  std::int64_t maxPoints;
};

Answer<Window> windowOf(const Call& call) {
  const std::string* query = paramOf(call, "q");
  if (query == nullptr || query->empty()) return refuse(400, "the query parameter \"q\" (the query) is required");
  // Checked separately because wholeParam would quietly turn a missing start into its fallback of
  // 0.
  if (paramOf(call, "s") == nullptr) return refuse(400, "the query parameter \"s\" (the start time) is required");
  auto start = wholeParam(call, "s", 0, latestSeconds, 0);
  if (!start) return std::unexpected(start.error());
  auto end = wholeParam(call, "e", 0, latestSeconds, std::min(nowSeconds(), latestSeconds));
  if (!end) return std::unexpected(end.error());
  if (*end < *start) return refuse(400, "the end time %d lies before the start time %d", *end, *start);
  auto granularity = granularityOf(call);
  if (!granularity) return std::unexpected(granularity.error());
  auto maxPoints = wholeParam(call, "p", 1, mostMaxPoints, defaultMaxPoints);
  if (!maxPoints) return std::unexpected(maxPoints.error());
  // Wide enough that the window holds no more than the points asked for.
  std::int64_t step = std::max(*granularity, (*end - *start + *maxPoints - 1) / *maxPoints);
  // For one hour and 100 points the division, rounded up, gives (3600 + 99) / 100 = 36 seconds.
  // With g=s the step stays 36; with g=m it becomes 60.
  return Window{*query, *start, *end, std::max<std::int64_t>(step, 1), *maxPoints};
}

Json seriesOf(const Window& window) {
  std::uint64_t query = fingerprint(window.query);
  Json points = Json::array();
  // Rounds the start up to a multiple of the step, so that windows with the same step share their
  // times: start 100 with step 36 begins at 108. If that lies past the end, the series is empty.
  std::int64_t first = (window.start + window.step - 1) / window.step * window.step;
  // Both ends count, so 0 to 3600 by 36 would give 101 points; the size check stops at 100, the
  // last one at 3564.
  for (std::int64_t time = first; time <= window.end && std::int64_t(points.size()) < window.maxPoints;
       time += window.step) {
    points.push_back(Json::array({time, valueAt(query, time)}));
  }
  return points;
}

}  // namespace

std::optional<Reply> chartReply(const Call& call) {
  if (call.method != "GET" || !std::ranges::equal(call.segments, chartPath)) return std::nullopt;
  auto window = windowOf(call);
  if (!window) return refusal(window.error());
  Json points = seriesOf(*window);
  // Counted before the points are moved into the answer below.
  std::size_t count = points.size();
  const std::string* name = paramOf(call, "n");
  Json answer{
      {"name", name != nullptr ? *name : window->query},
      {"query", window->query},
      {"timeseries", Json::array({Json{{"label", window->query},
                                       {"host", "sandbox"},
                                       {"tags", {{"env", "sandbox"}}},
                                       {"data", std::move(points)}}})},
      {"stats", {{"keys", 1}, {"points", count}}},
      {"granularity", window->step},
      {"hostsUsed", Json::array({"sandbox"})},
  };
  // The query and name are echoed from the client and may hold invalid UTF-8, on which dump throws
  // by default; the replace handler substitutes those bytes.
  return Reply{200, answer.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace sandbox
