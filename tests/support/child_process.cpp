/*
 * Starts a child through host::ChildProcess with no arguments and turns a failure into a null
 * pointer plus the error text.
 */
#include "support/child_process.hpp"

namespace test_support {

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::string& binary,
                                                  const std::vector<std::string>& environment, std::string& error) {
  auto process = host::ChildProcess::spawn(binary, {}, environment);
  if (!process) {
    error = process.error().message;
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(*process)));
}

}  // namespace test_support
