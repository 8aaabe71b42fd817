// The JSON reader of service answers, through the layer's public operations only: a text
// is read as a tree and into a record holding a field of every kind. Besides crashes, what
// is written must read back to the same text, and a record read from the text must equal
// one read from its tree: a difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace fuzzed {

struct Part {
  std::string Label;
  std::int64_t Weight = 0;
};

constexpr auto jsonFields(json::Tag<Part>) {
  return json::fields(json::field("label", &Part::Label, json::Always),
                      json::field("weight", &Part::Weight, json::OmitEmpty));
}

struct Answer {
  std::string Name;
  bool Enabled = false;
  std::int64_t Count = 0;
  int Small = 0;
  float Threshold = 0;
  double Rate = 0;
  std::optional<std::string> Id;
  std::optional<std::vector<std::string>> Tags;
  std::optional<std::map<std::string, std::int64_t>> Limits;
  std::vector<Part> Parts;
  std::optional<Part> Main;
  json::Node Any;
  json::Raw Later;
};

constexpr auto jsonFields(json::Tag<Answer>) {
  return json::fields(
      json::field("name", &Answer::Name, json::Always), json::field("enabled", &Answer::Enabled, json::OmitEmpty),
      json::field("count", &Answer::Count, json::Always), json::field("small", &Answer::Small, json::OmitEmpty),
      json::field("threshold", &Answer::Threshold, json::Always), json::field("rate", &Answer::Rate, json::OmitEmpty),
      json::field("id", &Answer::Id, json::OmitEmpty), json::field("tags", &Answer::Tags, json::Always),
      json::field("limits", &Answer::Limits, json::OmitEmpty), json::field("parts", &Answer::Parts, json::Always),
      json::field("main", &Answer::Main, json::OmitEmpty), json::field("any", &Answer::Any, json::Always),
      json::field("later", &Answer::Later, json::OmitEmpty));
}

}  // namespace fuzzed

namespace {

void expectSame(const std::string& first, const std::string& second) {
  if (first != second) std::abort();
}

void roundTripTree(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return;
  std::string written = json::write(*tree);
  auto again = json::parse(written);
  if (!again) std::abort();
  expectSame(written, json::write(*again));
}

void roundTripRecord(std::string_view text) {
  fuzzed::Answer answer;
  if (!json::decode(text, answer)) return;
  auto written = json::encode(answer);
  if (!written) return;  // a value without a JSON form, such as a float out of range
  fuzzed::Answer again;
  if (!json::decode(*written, again)) std::abort();
  auto rewritten = json::encode(again);
  if (!rewritten) std::abort();
  expectSame(*written, *rewritten);
}

// Reading a record from the text and from its tree must come to the same record and the
// same fault: the rules are meant to be one.
void sameFromTextAndTree(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return;
  fuzzed::Answer fromText;
  fuzzed::Answer fromTree;
  auto readText = json::decode(text, fromText);
  auto readTree = json::decodeNode(*tree, fromTree);
  expectSame(readText ? "" : readText.error().message, readTree ? "" : readTree.error().message);
  auto writtenText = json::encode(fromText);
  auto writtenTree = json::encode(fromTree);
  expectSame(writtenText ? *writtenText : writtenText.error().message,
             writtenTree ? *writtenTree : writtenTree.error().message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTripTree(text);
  roundTripRecord(text);
  sameFromTextAndTree(text);
  return 0;
}
