#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace clipvane::testing {

// Sets an environment variable (or, with no value, removes it) for the life of the object, and
// puts back what was there before.
class EnvironmentOverride {
  public:
    EnvironmentOverride(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* current = std::getenv(name)) saved_ = current;
        set(value);
    }
    ~EnvironmentOverride() { restore(); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    // Puts back what was there before, ahead of the object's end.
    void restore() { set(saved_); }

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace clipvane::testing
