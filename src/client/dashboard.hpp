/*
 * Models a dashboard as nested value records and adds the service class that exchanges them.
 * Encoding starts at Dashboard and descends through Section, Row and Chart to Source and
 * ChartSetting, each level using its own jsonFields overload; decoding takes the same path back.
 * Lists that are always written are optionals, so null and [] stay distinct over a round trip. The
 * generic operations, configured by kDashboardService, carry the whole record, so a change to one
 * part should start from a dashboard that was read in full; SetTags needs just the id and the
 * tags.
 */
#pragma once

// A dashboard is a tree: sections hold rows, rows hold charts, and each chart holds its
// sources and one record of chart settings. The dashboard also holds its parameters, keyed
// by name. It is sent and received whole.
//
//   Dashboards dashboards(client);
//   dashboards.Create(dashboard);          // POST /api/v2/dashboard
//   dashboards.SetTags("ops", {"a", "b"});  // POST /api/v2/dashboard/ops/tag

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/access_control_lists.hpp"
#include "client/service.hpp"
#include "client/tags.hpp"
#include "json/json.hpp"

namespace orvant {

// How one chart is drawn. Every member is left out when empty, so settings with nothing set
// are written as {}. A number or flag is empty only when absent: a zero or false that was
// set is a setting of its own (an axis from 0, host columns hidden), which the service
// tells apart from none.
struct ChartSetting {
  // An optional flag has three states: absent is left out, false is written as
  // "autoColumnTags":false, and true as true. Testing the optional itself asks whether the flag
  // was set, not whether it is on, so read the value through the optional.
  std::optional<bool> AutoColumnTags{};
  std::string ColumnTags{};
  // Texts and lists have no third state, unlike the optional numbers and flags: an empty one is
  // left out, so clearing it and never setting it give the same body.
  std::vector<std::string> CustomTags{};
  std::optional<std::int64_t> ExpectedDataSpacing{};
  std::vector<std::string> FixedLegendDisplayStats{};
  std::optional<bool> FixedLegendEnabled{};
  std::string FixedLegendFilterField{};
  // Being optional, a limit of 0 that was set is sent as "fixedLegendFilterLimit":0. A plain
  // integer would lose it, since OmitEmpty would take the zero for empty.
  std::optional<std::int64_t> FixedLegendFilterLimit{};
  std::string FixedLegendFilterSort{};
  std::optional<bool> FixedLegendHideLabel{};
  std::string FixedLegendPosition{};
  std::optional<bool> FixedLegendUseRawStats{};
  std::optional<bool> GroupBySource{};
  std::optional<bool> InvertDynamicLegendHoverControl{};
  std::string LineType{};
  // A float keeps about seven significant digits, so a bound of 16777217 is held, and sent, as
  // 16777216. The same holds for the other float bounds and thresholds of this record.
  std::optional<float> Max{};
  std::optional<float> Min{};
  std::optional<std::int64_t> NumTags{};
  std::string PlainMarkdownContent{};
  std::optional<bool> ShowHosts{};
  std::optional<bool> ShowLabels{};
  std::optional<bool> ShowRawValues{};
  std::optional<bool> SortValuesDescending{};
  std::optional<std::int64_t> SparklineDecimalPrecision{};
  std::string SparklineDisplayColor{};
  std::string SparklineDisplayFontSize{};
  std::string SparklineDisplayHorizontalPosition{};
  std::string SparklineDisplayPostfix{};
  std::string SparklineDisplayPrefix{};
  std::string SparklineDisplayValueType{};
  std::string SparklineDisplayVerticalPosition{};
  std::string SparklineFillColor{};
  std::string SparklineLineColor{};
  std::string SparklineSize{};
  std::string SparklineValueColorMapApplyTo{};
  // The colours and the values they go with travel as separate lists, and each is left out on its
  // own when empty. Entries correspond by position at most, so an insertion or removal in one list
  // has to be repeated in its partner.
  std::vector<std::string> SparklineValueColorMapColors{};
  std::vector<std::int64_t> SparklineValueColorMapValues{};
  // Holds fractions, which the integer list above cannot: 0.5 stored there would be cut to 0. The
  // two are separate members of the body, and filling one does not fill the other.
  std::vector<float> SparklineValueColorMapValuesV2{};
  // The texts and the thresholds on the next line are again two lists, changed and sent
  // independently of each other.
  std::vector<std::string> SparklineValueTextMapText{};
  std::vector<float> SparklineValueTextMapThresholds{};
  std::string StackType{};
  std::string TagMode{};
  std::optional<bool> TimeBasedColoring{};
  std::string Type{};
  std::string Windowing{};
  std::optional<std::int64_t> WindowSize{};
  // Each bound is optional by itself, so an axis can be fixed at one end only: setting Ymin to 0
  // and nothing else gives {"ymin":0}. The x, y and y1 bounds are distinct members and do not
  // stand in for one another.
  std::optional<float> Xmax{};
  std::optional<float> Xmin{};
  std::optional<bool> Y0ScaleSIBy1024{};
  std::optional<bool> Y0UnitAutoscaling{};
  std::optional<float> Y1Max{};
  std::optional<float> Y1Min{};
  std::optional<bool> Y1ScaleSIBy1024{};
  std::optional<bool> Y1UnitAutoscaling{};
  std::string Y1Units{};
  std::optional<float> Ymax{};
  std::optional<float> Ymin{};
};
constexpr auto jsonFields(json::Tag<ChartSetting>) {
  using C = ChartSetting;
  // One short name for the mark that every field of this table uses. A single field marked Always
  // would end the rule that settings with nothing set are written as {}.
  constexpr auto E = json::OmitEmpty;
  // The JSON names are plain texts that the compiler cannot check against the members, and some
  // keep unusual capitals, such as "y0ScaleSIBy1024" and "sparklineValueColorMapValuesV2". A
  // misspelt name would still compile, but the value would travel under a member the service does
  // not know.
  return json::fields(
      json::field("autoColumnTags", &C::AutoColumnTags, E), json::field("columnTags", &C::ColumnTags, E),
      json::field("customTags", &C::CustomTags, E), json::field("expectedDataSpacing", &C::ExpectedDataSpacing, E),
      json::field("fixedLegendDisplayStats", &C::FixedLegendDisplayStats, E),
      json::field("fixedLegendEnabled", &C::FixedLegendEnabled, E),
      json::field("fixedLegendFilterField", &C::FixedLegendFilterField, E),
      json::field("fixedLegendFilterLimit", &C::FixedLegendFilterLimit, E),
      json::field("fixedLegendFilterSort", &C::FixedLegendFilterSort, E),
      json::field("fixedLegendHideLabel", &C::FixedLegendHideLabel, E),
      json::field("fixedLegendPosition", &C::FixedLegendPosition, E),
      json::field("fixedLegendUseRawStats", &C::FixedLegendUseRawStats, E),
      json::field("groupBySource", &C::GroupBySource, E),
      json::field("invertDynamicLegendHoverControl", &C::InvertDynamicLegendHoverControl, E),
      json::field("lineType", &C::LineType, E), json::field("max", &C::Max, E), json::field("min", &C::Min, E),
      json::field("numTags", &C::NumTags, E), json::field("plainMarkdownContent", &C::PlainMarkdownContent, E),
      json::field("showHosts", &C::ShowHosts, E), json::field("showLabels", &C::ShowLabels, E),
      json::field("showRawValues", &C::ShowRawValues, E),
      json::field("sortValuesDescending", &C::SortValuesDescending, E),
      json::field("sparklineDecimalPrecision", &C::SparklineDecimalPrecision, E),
      json::field("sparklineDisplayColor", &C::SparklineDisplayColor, E),
      json::field("sparklineDisplayFontSize", &C::SparklineDisplayFontSize, E),
      json::field("sparklineDisplayHorizontalPosition", &C::SparklineDisplayHorizontalPosition, E),
      json::field("sparklineDisplayPostfix", &C::SparklineDisplayPostfix, E),
      json::field("sparklineDisplayPrefix", &C::SparklineDisplayPrefix, E),
      json::field("sparklineDisplayValueType", &C::SparklineDisplayValueType, E),
      json::field("sparklineDisplayVerticalPosition", &C::SparklineDisplayVerticalPosition, E),
      json::field("sparklineFillColor", &C::SparklineFillColor, E),
      json::field("sparklineLineColor", &C::SparklineLineColor, E), json::field("sparklineSize", &C::SparklineSize, E),
      json::field("sparklineValueColorMapApplyTo", &C::SparklineValueColorMapApplyTo, E),
      json::field("sparklineValueColorMapColors", &C::SparklineValueColorMapColors, E),
      json::field("sparklineValueColorMapValues", &C::SparklineValueColorMapValues, E),
      json::field("sparklineValueColorMapValuesV2", &C::SparklineValueColorMapValuesV2, E),
      json::field("sparklineValueTextMapText", &C::SparklineValueTextMapText, E),
      json::field("sparklineValueTextMapThresholds", &C::SparklineValueTextMapThresholds, E),
      json::field("stackType", &C::StackType, E), json::field("tagMode", &C::TagMode, E),
      json::field("timeBasedColoring", &C::TimeBasedColoring, E), json::field("type", &C::Type, E),
      json::field("windowing", &C::Windowing, E), json::field("windowSize", &C::WindowSize, E),
      json::field("xmax", &C::Xmax, E), json::field("xmin", &C::Xmin, E),
      json::field("y0ScaleSIBy1024", &C::Y0ScaleSIBy1024, E),
      json::field("y0UnitAutoscaling", &C::Y0UnitAutoscaling, E), json::field("y1Max", &C::Y1Max, E),
      json::field("y1Min", &C::Y1Min, E), json::field("y1ScaleSIBy1024", &C::Y1ScaleSIBy1024, E),
      json::field("y1UnitAutoscaling", &C::Y1UnitAutoscaling, E), json::field("y1Units", &C::Y1Units, E),
      json::field("ymax", &C::Ymax, E), json::field("ymin", &C::Ymin, E));
}

// One query whose series a chart draws.
struct Source {
  std::string Name{};
  std::string Query{};
  // Left out when false, so the body mentions it only for a source that is switched off.
  // QuerybuilderEnabled below differs: its false is written out.
  bool Disabled = false;
  std::string ScatterPlotSource{};
  bool QuerybuilderEnabled = false;
  std::string SourceDescription{};
  std::string SourceColor{};
  bool SecondaryAxis = false;
};
constexpr auto jsonFields(json::Tag<Source>) {
  using S = Source;
  // Five fields are always written, so a default source is
  // {"name":"","query":"","scatterPlotSource":"","querybuilderEnabled":false,"sourceDescription":""}.
  // The colour and the two other flags appear only when set.
  return json::fields(json::field("name", &S::Name, json::Always), json::field("query", &S::Query, json::Always),
                      json::field("disabled", &S::Disabled, json::OmitEmpty),
                      json::field("scatterPlotSource", &S::ScatterPlotSource, json::Always),
                      json::field("querybuilderEnabled", &S::QuerybuilderEnabled, json::Always),
                      json::field("sourceDescription", &S::SourceDescription, json::Always),
                      json::field("sourceColor", &S::SourceColor, json::OmitEmpty),
                      json::field("secondaryAxis", &S::SecondaryAxis, json::OmitEmpty));
}

// The lists and maps that are always written are optional, so that an answer without them
// travels back as null rather than as an empty one.
struct Chart {
  std::string Name{};
  std::string Description{};
  // Always written, so an untouched chart sends "base":0; with a plain integer there is no way to
  // say that no base was given.
  std::int64_t Base = 0;
  bool IncludeObsoleteMetrics = false;
  bool InterpolatePoints = false;
  bool NoDefaultEvents = false;
  std::string Summarization{};
  // Absent is written as null and a present empty list as []. Check that the optional holds a list
  // before adding a source, since an answer without "sources" leaves none to add to.
  std::optional<std::vector<Source>> Sources{};
  std::string Units{};
  // Held by value and always written, so a chart has a settings object in every body, {} at the
  // least. The optionals that tell unset from zero are inside it.
  ChartSetting ChartSettings{};
};
constexpr auto jsonFields(json::Tag<Chart>) {
  using C = Chart;
  // Units is the one field left out when empty. The flags are marked Always, unlike those of
  // Source, so their false values reach the service explicitly.
  return json::fields(json::field("name", &C::Name, json::Always),
                      json::field("description", &C::Description, json::Always),
                      json::field("base", &C::Base, json::Always),
                      json::field("includeObsoleteMetrics", &C::IncludeObsoleteMetrics, json::Always),
                      json::field("interpolatePoints", &C::InterpolatePoints, json::Always),
                      json::field("noDefaultEvents", &C::NoDefaultEvents, json::Always),
                      json::field("summarization", &C::Summarization, json::Always),
                      json::field("sources", &C::Sources, json::Always),
                      json::field("units", &C::Units, json::OmitEmpty),
                      json::field("chartSettings", &C::ChartSettings, json::Always));
}

// The records are declared from the leaves up, Source before Chart and Chart before Row, so the
// element type of each list is complete where the list is declared. A new level of the tree has to
// keep that order.
struct Row {
  std::string Name{};
  // Written even when 0, so a row built without a height sends "heightFactor":0.
  std::int64_t HeightFactor = 0;
  // Holds the charts by value: copying a row copies every chart, source and setting under it, and
  // changing the copy leaves the original as it was.
  std::optional<std::vector<Chart>> Charts{};
};
constexpr auto jsonFields(json::Tag<Row>) {
  return json::fields(json::field("name", &Row::Name, json::Always),
                      json::field("heightFactor", &Row::HeightFactor, json::Always),
                      json::field("charts", &Row::Charts, json::Always));
}

struct Section {
  std::string Name{};
  // Has the same three states as the charts of a row: a section that was only named "cpu" is
  // {"name":"cpu","rows":null}, and with an empty list present it is {"name":"cpu","rows":[]}.
  std::optional<std::vector<Row>> Rows{};
};
constexpr auto jsonFields(json::Tag<Section>) {
  return json::fields(json::field("name", &Section::Name, json::Always),
                      json::field("rows", &Section::Rows, json::Always));
}

// One parameter of a dashboard; its name is its key in the dashboard's ParameterDetails.
struct ParameterDetail {
  std::string Label{};
  std::string DefaultValue{};
  bool HideFromView = false;
  std::string ParameterType{};
  // Absent is sent as null, present and empty as {}. The map is walked in key order and holds a
  // key once, so the order in which entries were added is not kept.
  std::optional<std::map<std::string, std::string>> ValuesToReadableStrings{};
  // This text and the next two are left out when empty, so a parameter's body shows only those it
  // makes use of.
  std::string QueryValue{};
  std::string TagKey{};
  std::string DynamicFieldType{};
};
constexpr auto jsonFields(json::Tag<ParameterDetail>) {
  using P = ParameterDetail;
  // The first five fields are present in every body: an untouched parameter has three empty texts,
  // "hideFromView":false and "valuesToReadableStrings":null.
  return json::fields(json::field("label", &P::Label, json::Always),
                      json::field("defaultValue", &P::DefaultValue, json::Always),
                      json::field("hideFromView", &P::HideFromView, json::Always),
                      json::field("parameterType", &P::ParameterType, json::Always),
                      json::field("valuesToReadableStrings", &P::ValuesToReadableStrings, json::Always),
                      json::field("queryValue", &P::QueryValue, json::OmitEmpty),
                      json::field("tagKey", &P::TagKey, json::OmitEmpty),
                      json::field("dynamicFieldType", &P::DynamicFieldType, json::OmitEmpty));
}

// The "parameters" member, which the service requires and this client never fills: always
// written as {}, and whatever an answer holds there is dropped.
struct DashboardParameters {};
// This type has no jsonFields table; the pair of functions handles it instead. The record
// parameter is unnamed because there is nothing in it to write: the result is the same for every
// value.
base::Status jsonWrite(json::Writer& writer, const DashboardParameters&);
// The node comes in but nothing of it can be kept, as the struct has no members. What an answer
// holds under "parameters" therefore does not come back in a later update.
base::Status jsonRead(const json::Node& node, DashboardParameters&);

// Fields marked OmitEmpty drop out when zero, false or empty, while those marked Always are sent
// whatever they hold. Moving a field from one mark to the other changes every dashboard body,
// including that of records nobody edited.
struct Dashboard {
  std::string Name{};
  // kDashboardService names this member as the object's identity. Unlike a cloud integration's Id
  // it is always written, so a dashboard without one sends "id":"".
  std::string ID{};
  // Travels in the "tags" wrapper, which leads the object.
  std::vector<std::string> Tags{};
  std::string Description{};
  std::string Url{};
  // Null when absent, [] when present and empty, and the root of the whole tree: an update carries
  // every section, so one dropped from this list is missing from what the service receives.
  std::optional<std::vector<Section>> Sections{};
  // A plain member marked Always, so every dashboard body carries an "acl", even when nothing was
  // put in it.
  AccessControlList ACL{};
  std::string ChartTitleBgColor{};
  std::string ChartTitleColor{};
  // This number and the two default times are plain integers marked OmitEmpty: a 0 is left out and
  // cannot be sent as a value of its own, unlike the optional numbers of ChartSetting.
  std::int64_t ChartTitleScalar = 0;
  std::int64_t DefaultEndTime = 0;
  std::int64_t DefaultStartTime = 0;
  std::string DefaultTimeWindow{};
  bool DisplayDescription = false;
  bool DisplayQueryParameters = false;
  bool DisplaySectionTableOfContents = false;
  std::string EventFilterType{};
  std::string EventQuery{};
  // Always written, so a dashboard built from scratch sends "favorite":false; the flags Deleted,
  // Hidden and SystemOwned are mentioned only when true.
  bool Favorite = false;
  std::string Customer{};
  bool Deleted = false;
  bool Hidden = false;
  // The counts and the view figures below go back with an update if the record came from an
  // answer, except those that are 0, which are left out.
  std::int64_t NumCharts = 0;
  std::int64_t NumFavorites = 0;
  std::string CreatorId{};
  std::string UpdaterId{};
  bool SystemOwned = false;
  std::int64_t ViewsLastDay = 0;
  std::int64_t ViewsLastMonth = 0;
  std::int64_t ViewsLastWeek = 0;
  std::int64_t CreatedEpochMillis = 0;
  std::int64_t UpdatedEpochMillis = 0;
  // Needs no filling, but the member has to stay so that the table has something to write as the
  // required "parameters" object. The parameters themselves belong in ParameterDetails, where the
  // map key is the name, so two cannot share one.
  DashboardParameters Parameters{};
  // Empty when built without parameters, absent when an answer had none.
  std::optional<std::map<std::string, ParameterDetail>> ParameterDetails{};
};
constexpr auto jsonFields(json::Tag<Dashboard>) {
  using D = Dashboard;
  // The tags field comes first because it is the first entry of this table; keep it there. It is
  // built by tagsField, not json::field, since the list is wrapped in an object of its own inside
  // "tags".
  return json::fields(
      tagsField<&D::Tags, kOmitEmptyTags>(), json::field("name", &D::Name, json::Always),
      json::field("id", &D::ID, json::Always), json::field("description", &D::Description, json::Always),
      json::field("url", &D::Url, json::Always), json::field("sections", &D::Sections, json::Always),
      json::field("acl", &D::ACL, json::Always),
      json::field("chartTitleBgColor", &D::ChartTitleBgColor, json::OmitEmpty),
      json::field("chartTitleColor", &D::ChartTitleColor, json::OmitEmpty),
      json::field("chartTitleScalar", &D::ChartTitleScalar, json::OmitEmpty),
      json::field("defaultEndTime", &D::DefaultEndTime, json::OmitEmpty),
      json::field("defaultStartTime", &D::DefaultStartTime, json::OmitEmpty),
      json::field("defaultTimeWindow", &D::DefaultTimeWindow, json::Always),
      json::field("displayDescription", &D::DisplayDescription, json::Always),
      json::field("displayQueryParameters", &D::DisplayQueryParameters, json::Always),
      json::field("displaySectionTableOfContents", &D::DisplaySectionTableOfContents, json::Always),
      json::field("eventFilterType", &D::EventFilterType, json::Always),
      json::field("eventQuery", &D::EventQuery, json::Always), json::field("favorite", &D::Favorite, json::Always),
      json::field("customer", &D::Customer, json::OmitEmpty), json::field("deleted", &D::Deleted, json::OmitEmpty),
      json::field("hidden", &D::Hidden, json::OmitEmpty), json::field("numCharts", &D::NumCharts, json::OmitEmpty),
      json::field("numFavorites", &D::NumFavorites, json::OmitEmpty),
      json::field("creatorId", &D::CreatorId, json::OmitEmpty),
      json::field("updaterId", &D::UpdaterId, json::OmitEmpty),
      json::field("systemOwned", &D::SystemOwned, json::OmitEmpty),
      json::field("viewsLastDay", &D::ViewsLastDay, json::OmitEmpty),
      json::field("viewsLastMonth", &D::ViewsLastMonth, json::OmitEmpty),
      json::field("viewsLastWeek", &D::ViewsLastWeek, json::OmitEmpty),
      json::field("createdEpochMillis", &D::CreatedEpochMillis, json::OmitEmpty),
      json::field("updatedEpochMillis", &D::UpdatedEpochMillis, json::OmitEmpty),
      json::field("parameters", &D::Parameters, json::Always),
      json::field("parameterDetails", &D::ParameterDetails, json::Always));
}

// The dashboard service: "/api/v2/dashboard", with a trash and access lists. Get refuses an
// empty ID with one text, Update and Delete with another; a Delete leaves it empty.
inline constexpr ServiceSpec kDashboardService{.id = &Dashboard::ID,
                                               .basePath = "/api/v2/dashboard",
                                               .searchType = "dashboard",
                                               .getRefusal = "dashboard id field is not set",
                                               .changeRefusal = "dashboard id field not set",
                                               .trash = true,
                                               .accessLists = true};

// Adds one call to the generic operations, whose constructors it inherits. SetTags takes an id and
// a list, not a Dashboard, so a record the caller already holds keeps its old Tags; sending that
// record later would carry the old list again. Read the dashboard anew, or set its Tags to match,
// before an update that follows.
class Dashboards : public ObjectService<kDashboardService> {
 public:
  using ObjectService::ObjectService;

  // Replaces the dashboard's tags with the whole list (never a difference); the answer's
  // body is not looked at.
  Status SetTags(std::string_view id, const std::vector<std::string>& tags) const;
};

}  // namespace orvant
