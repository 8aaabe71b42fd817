#include "sandbox/json_text.hpp"

#include "plugin/json_text.hpp"

namespace sandbox {

namespace {

// What one value costs once parsed, beside the bytes of its texts: about what nlohmann's
// node and its place in an array or object take.
constexpr std::size_t kValueCost = 64;

// Builds the value as the bounded reader does, in one pass without the callback parser
// (whose work grows with the square of an array's members), and stops once the value would
// take more than its budget.
class BudgetedReader {
 public:
  BudgetedReader(Json& value, std::size_t budget) : builder_(value, maxJsonDepth), budget_(budget) {}

  bool null() { return spend(0) && builder_.null(); }
  bool boolean(bool value) { return spend(0) && builder_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return spend(0) && builder_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return spend(0) && builder_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return spend(0) && builder_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return spend(value.size()) && builder_.string(value); }
  bool binary(Json::binary_t& value) { return spend(value.size()) && builder_.binary(value); }
  bool start_object(std::size_t size) { return spend(0) && builder_.start_object(size); }
  bool key(Json::string_t& name) { return spend(name.size()) && builder_.key(name); }
  bool end_object() { return builder_.end_object(); }
  bool start_array(std::size_t size) { return spend(0) && builder_.start_array(size); }
  bool end_array() { return builder_.end_array(); }
  bool parse_error(std::size_t read, const std::string& token, const nlohmann::detail::exception& error) {
    return builder_.parse_error(read, token, error);
  }

  bool overBudget() const { return overBudget_; }

 private:
  bool spend(std::size_t bytes) {
    std::size_t cost = kValueCost + bytes;
    if (cost > budget_) {
      overBudget_ = true;
      return false;
    }
    budget_ -= cost;
    return true;
  }

  plugin::detail::BoundedJsonReader<Json> builder_;
  std::size_t budget_;
  bool overBudget_ = false;
};

enum class Fault { None, NotJson, TooLarge };

Fault parseInto(std::string_view text, Json& value) {
  BudgetedReader reader(value, maxParsedJsonBytes);
  if (Json::sax_parse(text, &reader)) return Fault::None;
  return reader.overBudget() ? Fault::TooLarge : Fault::NotJson;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  Json value;
  if (parseInto(text, value) != Fault::None) return std::nullopt;
  return value;
}

Answer<Json> parsedBody(std::string_view body) {
  Json value;
  switch (parseInto(body, value)) {
    case Fault::None: return value;
    case Fault::TooLarge:
      return refuse(413, "the request body would take more than %d MiB once read", int(maxParsedJsonBytes >> 20));
    case Fault::NotJson: break;
  }
  return refuse(400, "the request body is not valid JSON nested at most %d deep", maxJsonDepth);
}

}  // namespace sandbox
