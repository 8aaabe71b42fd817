#pragma once

#include <array>
#include <string_view>

namespace sandbox {

// The token every request must carry as "Authorization: Bearer <token>". Only its digest is
// kept, and headers are compared by digest in constant time, so neither the length nor the
// content of the token leaks through timing.
class BearerCheck {
 public:
  explicit BearerCheck(std::string_view token);

  bool admits(std::string_view authorizationHeader) const;

 private:
  std::array<unsigned char, 32> digest_{};
};

}  // namespace sandbox
