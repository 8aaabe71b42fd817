#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "base/format.hpp"

namespace base {

// What a failed request to a remote service says about the caller's own setup, where a
// person can act on it without reading the text: the service refused the credentials
// (answers 401 and 403), already holds what a create asked for (409), could not be reached
// at its address (a name not resolved, a connection refused), or its certificate was
// refused. Unknown for every other failure.
enum class Cause { Unknown, AccessRefused, Conflict, Unreachable, CertificateRefused };

// A failure travels as a value carrying one message, formatted where it arises.
struct Error {
  std::string message;
  // The status of the remote service's answer when the failure is that answer (a status
  // outside the success range); absent for every other failure, whatever its text holds.
  // Tests that read the service's verdict look here, never at the text alone.
  std::optional<long> answerStatus{};
  // The failure came after a request went out whose outcome is not known: no answer, or a
  // success cut short, came back, so the remote side may have done what it asked (a create
  // may have made its object). Set where that is known, kept by `wrapf`, never read from
  // the text.
  bool mayHaveTakenEffect = false;
  // Set where the failure arises, kept by `wrapf`, never read from the text.
  Cause cause = Cause::Unknown;
};

template <class T>
using Result = std::expected<T, Error>;

// The outcome of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

template <class... Args>
std::unexpected<Error> failf(std::string_view pattern, const Args&... args) {
  return fail(format(pattern, args...));
}

// The failure told anew by the caller: a message of its own, with whether the request may
// have taken effect and its cause kept from the failure it tells.
template <class... Args>
std::unexpected<Error> wrapf(const Error& told, std::string_view pattern, const Args&... args) {
  auto failure = failf(pattern, args...);
  failure.error().mayHaveTakenEffect = told.mayHaveTakenEffect;
  failure.error().cause = told.cause;
  return failure;
}

}  // namespace base
