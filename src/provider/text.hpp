#pragma once

#include <string>
#include <string_view>

namespace provider {

// The text rules the attribute helpers share. Bytes that are not valid UTF-8 are kept as
// they are and never count as white space.

// Removes Unicode white space at both ends; white space inside the text stays.
std::string trimText(std::string_view text);

// Each character through the Unicode simple lower-case (upper-case) mapping.
std::string lowerText(std::string_view text);
std::string upperText(std::string_view text);

}  // namespace provider
