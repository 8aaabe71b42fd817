/*
 * Checks the Markdown that the documentation generator writes from a plug-in's schema and example
 * configurations. One hand-written schema, put together by small helpers that fill in defaults,
 * feeds the page and table tests, so a change to one entry can shift the expected text of several
 * tests. The page tests cut out the part between two headings and compare it word for word.
 * Updating the README and reading examples are tried on files in temporary folders. Failures come
 * back as values with a message, which the tests compare as well.
 */
#include "docgen/reference.hpp"

#include "docgen/pages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "../sandbox/temp_folder.hpp"

namespace docgen {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

// An attribute as GetSchema gives it; `facts` overrides the defaults.
json attribute(const char* type, json facts = json::object(), const char* about = "") {
  json out = {{"type", type},       {"required", false},  {"optional", false},   {"computed", false},
              {"sensitive", false}, {"force_new", false}, {"description", about}};
  // update replaces the value of a key that both objects hold and adds the other keys. So `levels`
  // passes "string" as its type but ends up with ["map", "string"], and keys without a default,
  // such as `allowed_values`, get in.
  out.update(facts);
  return out;
}

// The block is taken by value and then moved, so the caller's object stays usable: `bolt` goes
// into both `part` and `core`. A `max_items` of 0 means no upper limit, as with `core`, whose line
// in the page names none.
json blockType(const char* nesting, json facts, json block) {
  json out = {{"nesting", nesting},      {"required", false}, {"min_items", 0},           {"max_items", 0},
              {"attribute_form", false}, {"description", ""}, {"block", std::move(block)}};
  out.update(facts);
  return out;
}

// Computed and neither required nor optional, so the pages list it among the attributes and not
// among the arguments.
const json kId = attribute("string", {{"computed", true}}, "The identifier of the object.");

// Objects of nlohmann::json keep their keys sorted, so the order written here is lost: pages list
// `colour` before `kind` and `demo_fixed` before `demo_widget`. Expected texts must follow the
// alphabet.
json schema() {
  json bolt = {{"attributes", {{"size", attribute("int", {{"required", true}})}}}, {"blocks", json::object()}};
  json part = {{"attributes",
                {{"label", attribute("string", {{"required", true}}, "What the part is called.")},
                 {"weight", attribute("float", {{"optional", true}})}}},
               {"blocks",
                {{"bolt", blockType("set", {{"required", true}, {"min_items", 1}, {"max_items", 1}}, bolt)}}}};
  // Some entries exist for one rule each. `kind` is required yet has a default, which makes it
  // optional to the writer, and its single allowed value is shown as that default. `shade` has no
  // `allowed_values`: its choices come from the list that ends its description, whose trailing
  // blank must go too. `colour` is both optional and computed, so it appears in two lists.
  json widget = {
      {"version", 0},
      {"description", "A widget of the service."},
      {"importable", true},
      {"import_identifier", {{"description", "the widget's serial"}, {"example", "w-42"}}},
      {"attributes",
       {{"id", kId},
        {"name", attribute("string", {{"required", true}, {"force_new", true}}, "The widget's name.")},
        {"size", attribute("int", {{"optional", true}, {"default", 1}})},
        {"secret", attribute("string", {{"optional", true}, {"sensitive", true}})},
        {"colour", attribute("string", {{"optional", true}, {"computed", true}}, "Its colour")},
        {"kind", attribute("string", {{"required", true}, {"default_func", true}, {"allowed_values", {"round"}}})},
        {"shade", attribute("string", {{"optional", true}}, "How dark it is = ['light', 'dark'] ")},
        {"levels",
         attribute("string",
                   {{"type", json::array({"map", "string"})}, {"optional", true}, {"allowed_keys", {"low", "high"}}})},
        {"modes",
         attribute("string",
                   {{"type", json::array({"list", "string"})}, {"optional", true}, {"allowed_values", {"on", "off"}}})},
        {"labels", attribute("string", {{"type", json::array({"set", "string"})}, {"optional", true}})},
        {"serial", attribute("string", {{"computed", true}}, "Given by the service.")}}},
      {"blocks",
       {{"part", blockType("list", {{"max_items", 3}, {"attribute_form", true}, {"description", "A part."}}, part)},
        {"core", blockType("list", {{"required", true}, {"description", "The core"}}, bolt)}}}};
  // The bare case, with no summary, arguments, blocks or import. It brings out the sentences that
  // fill an otherwise empty section.
  json fixed = {{"version", 0},
                {"description", ""},
                {"importable", false},
                {"attributes", {{"id", kId}}},
                {"blocks", json::object()}};
  // A bar would end a table cell, so the tables must write the one in this description as `\|`.
  json lookup = {{"version", 0},
                 {"description", "Looks up | things."},
                 {"attributes",
                  {{"id", kId},
                   {"key", attribute("string", {{"required", true}})},
                   {"value", attribute("string", {{"computed", true}})}}},
                 {"blocks", json::object()}};
  // `key` is required but can come from the environment, which turns it into an optional setting
  // with a default.
  json provider = {{"version", 0},
                   {"attributes",
                    {{"endpoint", attribute("string", {{"required", true}}, "Where it is.")},
                     {"key",
                      attribute("string", {{"required", true}, {"sensitive", true}, {"default_env", "DEMO_KEY"}})}}},
                   {"blocks", json::object()}};
  return {{"provider", provider},
          {"resources", {{"demo_widget", widget}, {"demo_fixed", fixed}}},
          {"data_sources", {{"demo_lookup", lookup}}}};
}

// ordered_json keeps the keys of the example as written, `size` before `name`, where plain json
// would sort them. Only `demo_widget` is named in `exported`, and that brings the sentence about
// `orvant-query export` into its page.
Sources sources() {
  ExampleIndex examples;
  examples.resources["demo_widget"].push_back(
      {.file = "examples/one/main.json", .name = "big", .body = ordered_json::parse(R"({"size": 2, "name": "b",
        "labels": ["x", "y"], "part": [{"label": "p", "bolt": [{"size": 1}]}]})")});
  return {.schema = schema(),
          .examples = std::move(examples),
          .plugin = "demo-plugin",
          .provider = "demo",
          .exported = {"demo_widget"}};
}

std::map<std::string, std::string> pagesByPath() {
  auto pages = referencePages(sources());
  // ASSERT_TRUE needs a function that returns void, so this check cannot stop the helper. After a
  // failure the map stays empty, and looking up a path in it yields "", which shows as a text
  // mismatch. The error is read only when the check fails.
  EXPECT_TRUE(pages.has_value()) << pages.error().message;
  std::map<std::string, std::string> byPath;
  for (const auto& page : pages.value_or(std::vector<Page>{})) byPath[page.path] = page.text;
  return byPath;
}

// The text of a page between two headings (or to the end).
std::string section(const std::string& page, const std::string& heading, const std::string& next = "") {
  auto begin = page.find(heading);
  if (begin == std::string::npos) return "";
  // The search for `next` starts at the heading itself, so earlier matches do not count, but a
  // `next` that the heading begins with would give an empty section. If `next` does not occur, the
  // rest of the page is returned and the comparison shows the surplus.
  auto end = next.empty() ? std::string::npos : page.find(next, begin);
  return page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The index comes first, then the resource types sorted by name, then the data source. Other tests
// rely on this order when they take a page by position with `front()` or `at(2)`.
TEST(ReferencePages, OnePagePerTypeAfterTheIndex) {
  auto pages = referencePages(sources());
  ASSERT_TRUE(pages.has_value()) << pages.error().message;
  std::vector<std::string> paths;
  for (const auto& page : *pages) paths.push_back(page.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"index.md", "resources/demo_fixed.md", "resources/demo_widget.md",
                                             "data-sources/demo_lookup.md"}));
}

TEST(ReferencePages, ArgumentsCarryEveryFactOfTheSchema) {
  std::string page = pagesByPath()["resources/demo_widget.md"];
  // The first "### " begins the sections on nested blocks, which have a test of their own. The "##
  // " of the heading itself does not match it.
  std::string arguments = section(page, "## Argument reference", "### ");
  // A required attribute that a default fills is optional to the writer; required blocks
  // stand among the required attributes; a description gets its stop before what follows.
  EXPECT_EQ(arguments,
            "## Argument reference\n\n"
            "- `core` (Required, list of blocks): The core. See the `core` block below.\n"
            "- `name` (Required, string): The widget's name. Changing it replaces the object.\n"
            "- `colour` (Optional, string): Its colour.\n"
            "- `kind` (Optional, string, defaults to `round`): Allowed values: `round`.\n"
            "- `labels` (Optional, set of strings).\n"
            "- `levels` (Optional, map of strings): Allowed keys: `low`, `high`.\n"
            "- `modes` (Optional, list of strings): Allowed elements: `on`, `off`.\n"
            "- `part` (Optional, list of blocks, at most 3 blocks): A part. See the `part` block below.\n"
            "- `secret` (Optional, string, sensitive).\n"
            "- `shade` (Optional, string): How dark it is = ['light', 'dark']. Allowed values: `light`, `dark`.\n"
            "- `size` (Optional, integer, defaults to `1`).\n\n");
  // Computed attributes make up this list. `colour` is optional as well, hence "argument" in its
  // line, and its presence adds the clause about arguments to the introduction.
  EXPECT_EQ(section(page, "## Attribute reference", "## Import"),
            "## Attribute reference\n\nOnce the object exists, the service fills these attributes; an argument "
            "among them takes the service's value where the configuration leaves it out:\n\n"
            "- `colour` (string, argument): Its colour.\n"
            "- `id` (string, read-only): The identifier of the object.\n"
            "- `serial` (string, read-only): Given by the service.\n\n");
  EXPECT_THAT(page, HasSubstr("# demo_widget\n\n<!-- Generated by tools/docgen"));
  EXPECT_THAT(page, HasSubstr("-->\n\nA widget of the service.\n\n## Example usage"));
  EXPECT_THAT(page, HasSubstr("\n## Secrets\n\nSensitive values show as \"(sensitive)\" in plans"));
  EXPECT_THAT(pagesByPath()["resources/demo_fixed.md"], Not(HasSubstr("## Secrets")));
}

// The limits are put into words: `min_items` 1 with `max_items` 1 reads "exactly 1 block", and a
// `max_items` of 3 alone reads "at most 3 blocks". `attribute_form` picks the sentence on the
// empty list: with true, as for `part`, `[]` is kept; with false, as for `part.bolt`, it counts as
// no blocks.
TEST(ReferencePages, NestedBlocksHaveSectionsWithTheirLimits) {
  std::string page = pagesByPath()["resources/demo_widget.md"];
  EXPECT_EQ(section(page, "### `part` block", "## Secrets"),
            "### `part` block\n\n"
            "`part`: Optional, list of blocks, at most 3 blocks. An explicitly empty list (`[]`) is kept as given.\n\n"
            "Each block holds:\n\n"
            "- `bolt` (Required, set of blocks, exactly 1 block): See the `part.bolt` block below.\n"
            "- `label` (Required, string): What the part is called.\n"
            "- `weight` (Optional, number).\n\n"
            "### `part.bolt` block\n\n"
            "`part.bolt`: Required, set of blocks, exactly 1 block. An empty list (`[]`) counts as no blocks.\n\n"
            "Each block holds:\n\n"
            "- `size` (Required, integer).\n\n");
}

// The index of examples holds only the innermost object, so the page wraps it in the resource,
// type and name levels again. Lists of plain values stay on one line, while lists of objects are
// broken up. The link climbs two folders because the page lies in `resources/` below the folder of
// the pages.
TEST(ReferencePages, ExamplesShowTheObjectsBlockAsWritten) {
  std::string page = pagesByPath()["resources/demo_widget.md"];
  EXPECT_EQ(section(page, "## Example usage", "## Argument reference"),
            "## Example usage\n\n"
            "From [`examples/one/main.json`](../../examples/one/main.json):\n\n"
            "```json\n"
            "{\n"
            "  \"resource\": {\n"
            "    \"demo_widget\": {\n"
            "      \"big\": {\n"
            "        \"size\": 2,\n"
            "        \"name\": \"b\",\n"
            "        \"labels\": [\"x\", \"y\"],\n"
            "        \"part\": [\n"
            "          {\n"
            "            \"label\": \"p\",\n"
            "            \"bolt\": [\n"
            "              {\n"
            "                \"size\": 1\n"
            "              }\n"
            "            ]\n"
            "          }\n"
            "        ]\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}\n"
            "```\n\n");
}

TEST(ReferencePages, ImportAndWhatIsMissingAreTold) {
  auto pages = pagesByPath();
  // The commands name the first example's object, and the identifier's form the schema gives.
  EXPECT_EQ(section(pages["resources/demo_widget.md"], "## Import"),
            "## Import\n\nAn object that already exists in the service is taken into the state by the widget's "
            "serial, such as `w-42`. Declare it in the configuration first, here as `demo_widget.big`, then import "
            "it with the development host:\n\n"
            "    plinthar-devhost import -config main.json -state state.json demo_widget.big w-42\n\n"
            "or give the configuration an import block, which the next apply carries out:\n\n"
            "```json\n\"import\": [{\"to\": \"demo_widget.big\", \"id\": \"w-42\"}]\n```\n\n"
            "`orvant-query export` can write the objects of this type that an account holds as resource blocks with "
            "the attributes a read stores, each with its import block.\n");
  // Without an import identifier and examples the fallbacks show: the `id` attribute and `<id>`
  // for the identifier, `NAME` for the object. Page 0 is the index and page 1 `demo_fixed`, so
  // `at(2)` is the widget.
  json plain = schema();
  plain["resources"]["demo_widget"].erase("import_identifier");
  auto generic = referencePages({.schema = plain, .examples = {}, .plugin = "p", .provider = "p"});
  ASSERT_TRUE(generic.has_value());
  EXPECT_THAT(generic->at(2).text,
              HasSubstr("by its identifier in the service (its `id` attribute), such as `<id>`. Declare it in the "
                        "configuration first, here as `demo_widget.NAME`"));
  // Only the types that export writes say so.
  EXPECT_THAT(generic->at(2).text, Not(HasSubstr("orvant-query export")));

  // References to the values of a std::map stay valid while other keys are looked up or added, so
  // `fixed` and `lookup` can be held side by side.
  const std::string& fixed = pages["resources/demo_fixed.md"];
  EXPECT_THAT(fixed, HasSubstr("-->\n\n## Example usage\n\nNo example under `examples/` uses this type yet.\n"));
  EXPECT_THAT(fixed, HasSubstr("## Argument reference\n\nThis type takes no arguments.\n"));
  EXPECT_THAT(fixed, HasSubstr("## Import\n\nThis type cannot be imported.\n"));
  // Without arguments that the service fills, the attributes' introduction says nothing of them.
  EXPECT_THAT(fixed, HasSubstr("Once the object exists, the service fills these attributes:\n\n- `id`"));

  const std::string& lookup = pages["data-sources/demo_lookup.md"];
  EXPECT_THAT(lookup, HasSubstr("# demo_lookup (data source)\n"));
  EXPECT_THAT(lookup, HasSubstr("- `key` (Required, string).\n\n## Attribute reference\n\n"
                                "Once the data source has been read, the service has filled these attributes:\n\n"
                                "- `id` (string, read-only): The identifier of the object.\n"
                                "- `value` (string, read-only).\n"));
  EXPECT_THAT(lookup, Not(HasSubstr("## Import")));
}

// The provider's settings take the form of arguments, and the sensitive `key` brings a Secrets
// section into the index too. Links are relative to the index, so they start at `resources/` or
// `data-sources/`.
TEST(ReferencePages, TheIndexListsTheProviderSettingsAndEveryType) {
  std::string index = pagesByPath()["index.md"];
  EXPECT_THAT(index, HasSubstr("# demo-plugin\n"));
  EXPECT_THAT(index, HasSubstr("The provider block, `\"provider\": {\"demo\": {...}}`, takes:\n\n"
                               "- `endpoint` (Required, string): Where it is.\n"
                               "- `key` (Optional, string, defaults to the environment variable `DEMO_KEY`, "
                               "sensitive).\n\n## Secrets\n\n"));
  EXPECT_THAT(index, HasSubstr("## Resource types\n\n| Type | Summary |\n|---|---|\n"
                               "| [`demo_fixed`](resources/demo_fixed.md) |  |\n"
                               "| [`demo_widget`](resources/demo_widget.md) | A widget of the service. |\n"));
  EXPECT_THAT(index, HasSubstr("## Data sources\n\n| Type | Summary |\n|---|---|\n"
                               "| [`demo_lookup`](data-sources/demo_lookup.md) | Looks up \\| things. |\n"));

  json none = schema();
  none["data_sources"] = json::object();
  auto pages = referencePages({.schema = none, .examples = {}, .plugin = "p", .provider = "p"});
  ASSERT_TRUE(pages.has_value());
  EXPECT_THAT(pages->front().text, HasSubstr("## Data sources\n\nNone so far.\n"));
}

// The first text lacks the provider's `attributes` and `blocks`; the second has a whole provider
// but a resource type whose `attributes` is a number. Both must come back as an error with the
// same prefix, not as an exception.
TEST(ReferencePages, ASchemaOfAnotherFormFailsAndMissingDescriptionsAreListed) {
  for (const char* broken : {R"({"provider": {}, "resources": {}, "data_sources": {}})",
                             R"({"provider": {"attributes": {}, "blocks": {}}, "resources": {"t": {"attributes": 1}},
                                 "data_sources": {}})"}) {
    auto pages = referencePages({.schema = json::parse(broken), .examples = {}, .plugin = "p", .provider = "p"});
    ASSERT_FALSE(pages.has_value()) << broken;
    EXPECT_THAT(pages.error().message, HasSubstr("the plug-in's schema is not of the protocol's form: ")) << broken;
  }
  // The order is provider, resource types, data sources. Within a type the summary comes first,
  // then attributes, then blocks from the outside in, so `part.weight` precedes `part.bolt` and
  // `part.bolt.size`. `core` is described and absent, yet its `size` is listed. The provider has
  // no summary, and none is asked for.
  EXPECT_EQ(missingDescriptions(schema()),
            (std::vector<std::string>{"provider: key", "demo_fixed: summary", "demo_widget: kind",
                                      "demo_widget: labels", "demo_widget: levels", "demo_widget: modes",
                                      "demo_widget: secret", "demo_widget: size", "demo_widget: core.size",
                                      "demo_widget: part.weight", "demo_widget: part.bolt",
                                      "demo_widget: part.bolt.size", "demo_lookup: key", "demo_lookup: value"}));
}

// The second argument goes in front of the links, because the README lies outside the folder of
// the pages: `resources/demo_fixed.md` becomes `docs/resources/demo_fixed.md`.
TEST(ReadmeTables, OneLinePerTypeBetweenTheMarkers) {
  auto tables = typeTables(schema(), "docs");
  ASSERT_TRUE(tables.has_value()) << tables.error().message;
  EXPECT_EQ(*tables,
            "| Type | What it manages |\n|---|---|\n"
            "| [`demo_fixed`](docs/resources/demo_fixed.md) |  |\n"
            "| [`demo_widget`](docs/resources/demo_widget.md) | A widget of the service. |\n\n"
            "| Data source | What it reads |\n|---|---|\n"
            "| [`demo_lookup`](docs/data-sources/demo_lookup.md) | Looks up \\| things. |\n");

  sandbox_test::TempFolder folder;
  auto readme = folder / "README.md";
  std::string before = std::string("# Demo\n\n") + kTablesBegin + "\n| old |\n" + kTablesEnd + "\n\nAfter.\n";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file. A named one could still hold the text in its buffer when `readmeWithTables` reads.
  std::ofstream(readme) << before;
  auto updated = readmeWithTables(readme, "| new |\n");
  ASSERT_TRUE(updated.has_value()) << updated.error().message;
  // The markers and the text around them stay. The table brings its own line break, and a blank
  // line follows it before the closing marker.
  std::string after = std::string("# Demo\n\n") + kTablesBegin + "\n| new |\n\n" + kTablesEnd + "\n\nAfter.\n";
  EXPECT_EQ(*updated, after);
  std::ofstream(readme) << after;
  // A second run on its own output must change nothing; an error would become "" and fail the
  // comparison.
  EXPECT_EQ(readmeWithTables(readme, "| new |\n").value_or(""), after);

  // The presence of both markers is not enough: the second text has them in reverse order and is
  // refused too.
  for (std::string broken : {std::string("# No markers\n"), std::string(kTablesEnd) + "\n" + kTablesBegin + "\n"}) {
    std::ofstream(readme) << broken;
    auto refused = readmeWithTables(readme, "| new |\n");
    ASSERT_FALSE(refused.has_value()) << broken;
    EXPECT_THAT(refused.error().message,
                HasSubstr(readme.string() + " lacks the lines that enclose the generated tables"));
  }
}

// Files are taken by path, so `a.json` comes before `b/main.json` although it is written later.
// Within a file the objects keep their written order, hence `first` before `also`. `notes.txt` is
// passed over; read as JSON, it would be an error. The folder's real path is replaced by
// "examples" in the reported names.
TEST(ReadExamples, EveryObjectOfEveryFileInPathOrder) {
  sandbox_test::TempFolder folder;
  std::filesystem::create_directories(folder / "b");
  std::ofstream(folder / "b" / "main.json") << R"({"provider": {"demo": {}},
      "resource": {"demo_widget": {"second": {"name": "2"}}}, "data": {"demo_lookup": {"l": {"key": "k"}}}})";
  std::ofstream(folder / "a.json") << R"({"resource": {"demo_widget": {"first": {"name": "1"}, "also": {}}}})";
  std::ofstream(folder / "notes.txt") << "not an example";

  auto examples = readExamples(folder.path(), "examples");
  ASSERT_TRUE(examples.has_value()) << examples.error().message;
  std::vector<std::string> seen;
  for (const auto& example : examples->resourcesOf("demo_widget")) seen.push_back(example.file + " " + example.name);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"examples/a.json first", "examples/a.json also", "examples/b/main.json second"}));
  ASSERT_EQ(examples->dataSourcesOf("demo_lookup").size(), 1u);
  EXPECT_EQ(examples->dataSourcesOf("demo_lookup")[0].body, ordered_json::parse(R"({"key": "k"})"));
  EXPECT_TRUE(examples->resourcesOf("demo_nothing").empty());
}

TEST(ReadExamples, AFileThatIsNoConfigurationIsNamed) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The cases go from the outside in, down to a single object named by type and name as `t.n`.
  // Positions count from one: the first text has 19 characters, so its early end is reported at
  // byte 20, and in the last text `1e400` starts at byte 35.
  const Case cases[] = {
      {R"({"resource": {"t": )", "examples/bad.json is not valid JSON (error at byte 20)"},
      {R"([1, 2])", "examples/bad.json is not a JSON object"},
      {R"({"resource": []})", "examples/bad.json: \"resource\" is not an object"},
      {R"({"data": {"t": {"n": 3}}})", "examples/bad.json: t.n is not an object"},
      // Once a number like this one ended the program.
      {R"({"resource": {"t": {"n": {"size": 1e400}}}})",
       "examples/bad.json holds a number beyond the range of a double (at byte 35)"},
  };
  for (const auto& c : cases) {
    sandbox_test::TempFolder folder;
    std::ofstream(folder / "bad.json") << c.text;
    auto examples = readExamples(folder.path(), "examples");
    ASSERT_FALSE(examples.has_value()) << c.text;
    EXPECT_EQ(examples.error().message, c.message);
  }
}

}  // namespace
}  // namespace docgen
