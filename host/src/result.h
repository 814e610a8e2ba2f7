#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zelk {

// An error text meant for the user. One rule for the host's texts: every text the host writes itself
// is Turkish; a text that comes from a library or the system (the secret store, GLib, the C library)
// is passed on as it came, after the host's own Turkish lead-in where it has one.
// The app scheme's "asset not found" is a fixed text of the system and stays as it is.
struct Error {
    std::string message;
};

// A value or an error; host operations return these instead of throwing.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(state_); }
    T& value() & { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const std::string& error() const { return std::get<Error>(state_).message; }

  private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_->message; }

  private:
    std::optional<Error> error_;
};

}  // namespace zelk
