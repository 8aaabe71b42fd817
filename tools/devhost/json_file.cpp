/*
 * Parses JSON into a document or into an error that says what is wrong and where without quoting
 * the text, and appends to, flushes and removes files. parseJsonText reads with jsontext and, for
 * a syntax error, has syntaxProblemOf parse the text once more for the words. appendSynced and
 * appendUnsynced share append and differ only in whether the bytes are flushed before they return;
 * syncFile flushes what the unsynced one left.
 */
#include "devhost/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/files.hpp"
#include "jsontext/read.hpp"

namespace devhost {

namespace {

// Reads nothing but what is wrong at the first syntax error, in nlohmann's words.
struct SyntaxProblem : nlohmann::json_sax<nlohmann::json> {
  // Stays empty when nlohmann finds no error; syntaxProblemOf then says just "error".
  std::string message;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false ends the parse, so `message` is that of the first error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override {
    message = error.what();
    return false;
  }
};

// What is wrong at a syntax error, said by what the text lacks where it stands ("expected ','
// or '}' after a member"). The reader's own words quote the text read last, which may be a
// secret, so only their fixed parts are kept.
std::string syntaxProblemOf(std::string_view text) {
  // nlohmann's reader takes a NUL between tokens for the end of the input and would report a text
  // that ends early.
  if (text.find('\0') != std::string_view::npos) return "a NUL byte";
  SyntaxProblem problem;
  nlohmann::json::sax_parse(text, &problem);
  const std::string& said = problem.message;
  auto context = said.find("while parsing ");
  if (context == std::string::npos) return "error";
  std::string_view rest = std::string_view(said).substr(context + std::string_view("while parsing ").size());
  // Has to come before the test for "expected end of input", since "unexpected end of input"
  // contains those words.
  if (rest.find("unexpected end of input") != std::string_view::npos) return "the text ends before the JSON does";
  // The words have the form "CONTEXT - DETAIL". For {"a": 1 "b": 2} the context is "object" and
  // the detail starts with "unexpected string literal", which leads to "expected ',' or '}' after
  // a member".
  auto dash = rest.find(" - ");
  std::string_view where = rest.substr(0, dash);
  std::string_view detail = dash == std::string_view::npos ? "" : rest.substr(dash + 3);
  if (detail.find("expected end of input") != std::string_view::npos) return "more after the end of the JSON value";
  // An empty object is accepted before a key is looked for, so a '}' met in this context follows a
  // ','.
  if (where == "object key" && detail.starts_with("unexpected '}'")) return "a ',' before '}' is not allowed";
  if (where == "object key") return "expected a member's name in double quotes";
  // Faults inside a single token are told apart before the remaining contexts, since they can turn
  // up in several of them.
  if (detail.starts_with("invalid string")) return "a text holds a control character or a bad escape";
  if (detail.starts_with("invalid number")) return "a malformed number";
  if (detail.starts_with("invalid literal")) {
    return "not a value (texts are written in double quotes; true, false and null in lower case)";
  }
  if (where == "object") return "expected ',' or '}' after a member";
  if (where == "array") return "expected ',' or ']' after an element";
  if (where == "object separator") return "expected ':' after a member's name";
  if (where == "value" && detail.starts_with("unexpected ']'")) return "a ',' before ']' is not allowed";
  if (where == "value") return "expected a value";
  return "error";
}

}  // namespace

base::Result<nlohmann::json> parseJsonText(std::string_view text, const std::string& file) {
  auto document = jsontext::read(text, {.maxDepth = kMaxJsonDepth});
  if (document) return std::move(*document);
  if (document.error().kind == jsontext::Fault::Kind::TooDeep) {
    return base::failf("%s: the JSON nests deeper than %d levels", file, kMaxJsonDepth);
  }
  std::size_t byte = document.error().byte;
  // The place comes from jsontext's fault; only the words for a syntax error come from the second
  // parse.
  jsontext::Position at = jsontext::positionOf(text, byte);
  if (document.error().kind == jsontext::Fault::Kind::NumberOutOfRange) {
    return base::failf("%s: the number at line %d, column %d (byte %d) is beyond the range of a double", file, at.line,
                       at.column, byte);
  }
  return base::failf("%s is not valid JSON: %s at line %d, column %d (byte %d)", file, syntaxProblemOf(text), at.line,
                     at.column, byte);
}

namespace {

base::Status append(const std::string& path, std::string_view bytes, bool sync) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  bool created = true;
  // O_EXCL makes the open fail when the file exists, which tells whether this call created it; a
  // new file is readable and writable by its owner alone.
  int fd = ::open(path.c_str(), kFlags | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), kFlags, S_IRUSR | S_IWUSR);
  }
  if (fd < 0) return base::failf("cannot write %s: %s", path, std::strerror(errno));
  auto written = common::writeAll(fd, bytes);
  if (written && sync && ::fdatasync(fd) != 0) written = base::fail(std::strerror(errno));
  // close stands first in the condition, so it runs whatever happened before, while the earliest
  // error is the one kept.
  if (::close(fd) != 0 && written) written = base::fail(std::strerror(errno));
  if (!written) return base::failf("cannot write %s: %s", path, written.error().message);
  // A new file's name is an entry in its folder, which needs a sync of its own for the file to be
  // found after a crash.
  return created ? common::syncFolderOf(path) : base::Status();
}

}  // namespace

base::Status appendSynced(const std::string& path, std::string_view bytes) { return append(path, bytes, true); }

// A crash may lose these bytes until syncFile has succeeded for the path.
base::Status appendUnsynced(const std::string& path, std::string_view bytes) { return append(path, bytes, false); }

base::Status syncFile(const std::string& path) {
  // Without O_CREAT a missing file is an error and is not made anew.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return base::failf("cannot write %s: %s", path, std::strerror(errno));
  base::Status synced;
  // The message is built before close, which may change errno.
  if (::fdatasync(fd) != 0) synced = base::failf("cannot write %s: %s", path, std::strerror(errno));
  ::close(fd);
  return synced;
}

base::Status removeSynced(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    // A file already gone counts as removed, so the call may be repeated.
    if (errno == ENOENT) return {};
    return base::failf("cannot remove %s: %s", path, std::strerror(errno));
  }
  return common::syncFolderOf(path);
}

}  // namespace devhost
