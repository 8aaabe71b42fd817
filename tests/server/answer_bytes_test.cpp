// The answers to a large resource's calls, byte for byte: how values are held, planned and
// written may change for speed, but never one byte that the host reads. The fingerprints
// below were taken from answers known to be right; a change to them must be a deliberate
// change of the wire form.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/dispatcher.hpp"
#include "plugin/handle.hpp"
#include "plugin/server/request.hpp"

namespace {

using nlohmann::json;

// The innermost part of the board: one member of each scalar kind, plus a set of blocks, whose
// written order is decided by the set and not by the configuration.
plugin::Schema chartSchema() {
  plugin::Schema source = {{"name", plugin::string().required()}, {"expr", plugin::string().optional()}};
  return {{"name", plugin::string().required()},     {"query", plugin::string().optional()},
          {"scale", plugin::floating().optional()},  {"points", plugin::integer().optional()},
          {"visible", plugin::boolean().optional()}, {"source", plugin::setOf(plugin::Block{source}).optional()}};
}

// Nests section, row, chart and source to reach every container kind the answers need. Changing
// kind forces a replacement, and note is filled only by the create and update callbacks. Read
// changes nothing, so the state comes back as it was sent.
plugin::ResourceDefinition boardDefinition() {
  plugin::Schema row = {{"chart", plugin::listOf(plugin::Block{chartSchema()}).optional()}};
  plugin::Schema section = {{"title", plugin::string().required()},
                            {"row", plugin::listOf(plugin::Block{row}).optional()}};
  return {.schema = {{"name", plugin::string().required()},
                     {"kind", plugin::string().optional().forceNew()},
                     {"count", plugin::integer().optional()},
                     {"ratio", plugin::floating().optional()},
                     {"flag", plugin::boolean().optional()},
                     {"labels", plugin::mapOf(plugin::Kind::String).optional()},
                     {"tags", plugin::setOf(plugin::Kind::String).optional()},
                     {"weights", plugin::listOf(plugin::Kind::Float).optional()},
                     {"note", plugin::string().computed()},
                     {"section", plugin::listOf(plugin::Block{section}).optional()}},
          .create = [](plugin::ResourceHandle& d, const plugin::Meta&) -> base::Status {
            // A fixed id keeps the answers the same from run to run.
            d.assignId("board-1");
            // Holds U+2028 and quotes, which JSON writers differ in escaping; the update text does
            // the same with angle brackets and an ampersand.
            return d.store("note", plugin::Value("made \xE2\x80\xA8 \"here\""));
          },
          .read = [](plugin::ResourceHandle&, const plugin::Meta&) -> base::Status { return {}; },
          .update = [](plugin::ResourceHandle& d, const plugin::Meta&) -> base::Status {
            return d.store("note", plugin::Value("changed <&>"));
          },
          .remove = [](plugin::ResourceHandle&, const plugin::Meta&) -> base::Status { return {}; }};
}

// Texts and numbers whose written form is easy to get wrong.
const char* const kTexts[] = {"plain",
                              "caf\xC3\xA9",
                              "line\nbreak\ttab",
                              "quote \" and \\ slash /",
                              "\x01\x1F\x7F",
                              "<b>&amp;</b>",
                              "\xE2\x80\xA8\xE2\x80\xA9",
                              "\xF0\x9F\x93\x88",
                              "broken \xFF\xC3 end",
                              ""};
// Covers negative zero, a whole number held as a double, large and small exponents, and 5e-324,
// the smallest positive double. There must be ten entries, because the index is taken modulo 10.
const double kNumbers[] = {0.1, -0.0, 2.0, 1e21, 1.5e-7, 1e300, 123456789.125, -42.5, 5e-324, 3.0e-5};

// Builds 12 sections of 4 rows of 5 charts, 240 charts in all, from arithmetic alone, so each call
// with the same variant gives the same value. Variant 0 is the base, 1 changes one chart's scale,
// and 2 changes kind, which forces a replacement.
json configuration(int variant) {
  json sections = json::array();
  int n = 0;
  for (int s = 0; s < 12; ++s) {
    json rows = json::array();
    for (int r = 0; r < 4; ++r) {
      json charts = json::array();
      // The counter n runs on across rows and sections, so each chart has its own number and the
      // modulo picks fall differently from row to row.
      for (int c = 0; c < 5; ++c, ++n) {
        json sources = json::array();
        for (int k = 0; k < 3; ++k) {
          // Given in an order of their own; a set keeps its own.
          sources.push_back({{"name", "src " + std::to_string((k * 7 + n) % 3)},
                             {"expr", std::string("ts(") + kTexts[(n + k) % 10] + ")"}});
        }
        // The shift stays between 0 and 62, so points is always positive: chart 62 gets 2 to the
        // 62nd, and chart 63 starts again at 1.
        json chart = {{"name", "chart " + std::to_string(n) + " " + kTexts[n % 10]},
                      {"scale", kNumbers[n % 10]},
                      {"points", std::int64_t{1} << (n % 63)},
                      {"source", std::move(sources)}};
        // Every third chart has no query, so absent optional members are written as well as set
        // ones.
        if (n % 3 != 0) chart["query"] = kTexts[(n * 3) % 10];
        // Gives all three states: chart 1 is true, chart 5 is false, and chart 2 leaves the member
        // out.
        if (n % 4 == 1) chart["visible"] = n % 8 == 1;
        // Chart 77 is the third chart in the last row of the fourth section. Its scale would be
        // -42.5, so the update differs from the base in one value deep inside.
        if (variant == 1 && n == 77) chart["scale"] = 0.25;
        charts.push_back(std::move(chart));
      }
      rows.push_back({{"chart", std::move(charts)}});
    }
    sections.push_back({{"title", std::string("section ") + kTexts[s % 10]}, {"row", std::move(rows)}});
  }
  // The count is one beyond 2 to the 53rd in size, so passing it through a double would change its
  // last digit. The labels are given out of order with a key that is not valid UTF-8, and the tags
  // repeat "a", which a set holds once.
  json config = {{"name", "board"},
                 {"kind", variant == 2 ? "wide" : "tall"},
                 {"count", -9007199254740993},
                 {"ratio", -0.0},
                 {"flag", false},
                 {"labels", {{"z", "last"}, {"a", kTexts[1]}, {"\xFF", "odd key"}}},
                 {"tags", {"b", "a", kTexts[3], "a"}},
                 {"weights", {1e21, 0.1, -0.0}},
                 {"section", std::move(sections)}};
  return config;
}

// FNV-1a over the bytes: a fingerprint that needs no library.
std::uint64_t fingerprint(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  // The byte must be unsigned: as a signed char, 0xFF would widen to 64 one bits and change the
  // upper part of the hash too.
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// Holds one dispatcher and a running request id for the whole test. The id is passed on to the
// answer, so adding, dropping or reordering calls can change bytes that come after.
class AnswerBytesTest : public ::testing::Test {
 protected:
  AnswerBytesTest()
      : dispatcher_(
            {.resources = {{"board", boardDefinition()}},
             .configure = [](plugin::ResourceHandle&) -> base::Result<plugin::Meta> { return plugin::Meta::of(0); }}) {}

  // The whole answer line, as the server writes it for the request line.
  std::string answerTo(const std::string& method, const json& params) {
    // The request is written to text and parsed again, so the values take the same path as a real
    // request line. The replace handler is needed because some test texts are not valid UTF-8, on
    // which dump would otherwise throw; those bytes arrive as U+FFFD.
    auto request = plugin::server::parseRequest(
        json{{"id", ++id_}, {"method", method}, {"params", params}}.dump(-1, ' ', false,
                                                                         json::error_handler_t::replace));
    EXPECT_TRUE(request);
    auto result = dispatcher_.handle(request->method, request->params);
    EXPECT_TRUE(result) << result.error();
    return plugin::server::resultAnswer(request->id, *result);
  }

  static json resultOf(const std::string& line) { return json::parse(line)["result"]; }

  plugin::Dispatcher dispatcher_;
  int id_ = 0;
};

TEST_F(AnswerBytesTest, AnswersOfALargeResourceKeepEveryByte) {
  // Uses up id 1 and is not recorded, so the first fingerprinted answer has id 2.
  ASSERT_TRUE(resultOf(answerTo("ConfigureProvider", {{"config", json::object()}}))["diagnostics"].empty());

  std::vector<std::pair<std::string, std::string>> answers;
  // Keeps the raw line for the fingerprint and hands back the parsed result, from which the next
  // request is built. The order of these calls must match the table of known answers.
  auto record = [&](const char* name, std::string line) {
    answers.emplace_back(name, line);
    return resultOf(line);
  };
  json planned = record("plan create", answerTo("PlanResourceChange", {{"type", "board"},
                                                                       {"prior_state", nullptr},
                                                                       {"config", configuration(0)},
                                                                       {"config_unknown", json::array()}}));
  // Sends back the planned state together with the list of what was unknown in it, since note gets
  // its value only when create runs.
  json created = record("apply create",
                        answerTo("ApplyResourceChange", {{"type", "board"},
                                                         {"prior_state", nullptr},
                                                         {"planned_state", planned["planned_state"]},
                                                         {"planned_unknown", planned["planned_unknown"]},
                                                         {"config", configuration(0)}}));
  json state = created["new_state"];
  json read = record("read", answerTo("ReadResource", {{"type", "board"}, {"state", state}}));
  json same = record("plan unchanged", answerTo("PlanResourceChange", {{"type", "board"},
                                                                       {"prior_state", read["new_state"]},
                                                                       {"config", configuration(0)},
                                                                       {"config_unknown", json::array()}}));
  // Planning the same configuration again must give exactly the state that was read, even though
  // the set members were given in another order and with a duplicate.
  EXPECT_EQ(same["planned_state"], read["new_state"]);
  // Marks count as not yet known, so the plan carries an unknown value alongside the changed
  // scale.
  json changed = record("plan update", answerTo("PlanResourceChange", {{"type", "board"},
                                                                       {"prior_state", state},
                                                                       {"config", configuration(1)},
                                                                       {"config_unknown", {{"count"}}}}));
  record("apply update", answerTo("ApplyResourceChange", {{"type", "board"},
                                                          {"prior_state", state},
                                                          {"planned_state", changed["planned_state"]},
                                                          {"planned_unknown", changed["planned_unknown"]},
                                                          {"config", configuration(1)}}));
  // Starts again from the created state, not the updated one. The dispatcher is given the prior
  // state with each call, so the plans do not build on each other.
  json replaced = record("plan replace", answerTo("PlanResourceChange", {{"type", "board"},
                                                                         {"prior_state", state},
                                                                         {"config", configuration(2)},
                                                                         {"config_unknown", json::array()}}));
  EXPECT_FALSE(replaced["requires_replace"].empty());
  record("plan destroy",
         answerTo("PlanResourceChange",
                  {{"type", "board"}, {"prior_state", state}, {"config", nullptr}, {"config_unknown", json::array()}}));
  // A null planned state is what asks for removal, just as a null prior state asked for creation.
  record("apply destroy", answerTo("ApplyResourceChange", {{"type", "board"},
                                                           {"prior_state", state},
                                                           {"planned_state", nullptr},
                                                           {"planned_unknown", json::array()},
                                                           {"config", nullptr}}));

  struct Known {
    std::size_t size;
    std::uint64_t fingerprint;
  };
  // One entry for each recorded answer, in the order recorded. Both size and fingerprint must
  // match.
  const Known kKnown[] = {
      {57456, 13938135946289441976ull}, {57414, 686593045685814329ull},  {57414, 15304770683756345206ull},
      {57461, 5279037354821037309ull},  {57456, 9944711310468910682ull}, {57394, 13445644894131084201ull},
      {57469, 6494782470829623244ull},  {100, 5324873546546229253ull},   {54, 2732686585070134443ull},
  };
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(answers.size(), std::size(kKnown));
  bool allKnown = true;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto& [name, line] = answers[i];
    bool known = line.size() == kKnown[i].size && fingerprint(line) == kKnown[i].fingerprint;
    // Does not stop at the first difference, so one run reports every answer that changed.
    EXPECT_TRUE(known) << name << ": " << line.size() << " bytes, fingerprint " << fingerprint(line)
                       << " (every answer is in answer_bytes_seen.jsonl)";
    allKnown = allKnown && known;
  }
  // Written only after a mismatch, into the working directory, with one answer per line in
  // recorded order, so the actual bytes can be compared.
  if (!allKnown) {
    std::ofstream seen("answer_bytes_seen.jsonl");
    for (const auto& [name, line] : answers) seen << line << '\n';
  }
}

}  // namespace
