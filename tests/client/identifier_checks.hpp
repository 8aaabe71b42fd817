#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "exchange_fake.hpp"

namespace exchange_test {

// The checks of a service whose Get refuses an absent or empty identifier and whose Update
// and Delete refuse only an absent one: a present empty one is sent, so that the path ends
// in "/" and the service answers with an error. `remove` deletes through the service.
template <class Service, class Remove>
void expectOnlyAbsentIdentifiersRefusedOnChange(std::string_view getRefusal, std::string_view changeRefusal,
                                                std::string_view basePath, Remove remove) {
  struct Case {
    std::string operation;
    std::optional<std::string> id;
    std::optional<std::string_view> error;  // nullopt: sent as is
  };
  const Case cases[] = {
      {"Get", std::nullopt, getRefusal},       {"Get", "", getRefusal},
      {"Update", std::nullopt, changeRefusal}, {"Update", "", std::nullopt},
      {"Delete", std::nullopt, changeRefusal}, {"Delete", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation + " " + (c.id ? "\"" + *c.id + "\"" : "absent"));
    RecordingOrvanter service({base::fail("server returned 404 Not Found\n\n")});
    Service objects(service);
    typename Service::Record record{};
    record.ID = c.id;
    auto result = c.operation == "Get"      ? objects.Get(record)
                  : c.operation == "Update" ? objects.Update(record)
                                            : remove(objects, record);
    ASSERT_FALSE(result);
    if (c.error) {
      EXPECT_EQ(result.error().message, *c.error);
      EXPECT_TRUE(service.sent.empty());
    } else {
      ASSERT_EQ(service.sent.size(), 1u);
      EXPECT_EQ(service.sent[0].path, std::string(basePath) + "/");
      EXPECT_EQ(record.ID, "");  // a refused change leaves the identifier as it was
    }
  }
}

}  // namespace exchange_test
