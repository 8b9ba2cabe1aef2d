#pragma once

#include <stdexcept>
#include <string>

namespace clipvane::platform {

// The one base of every failure the program can show: each layer's error type (a code of its
// own and the detail of the case) derives from it, so whoever shows an error needs one catch.
class Error : public std::runtime_error {
  public:
    // The user-facing text: a fixed sentence, or a fixed prefix followed by the detail. By
    // default the text the error was made with; a type whose sentence is looked up in the
    // interface language builds it anew on every call.
    virtual std::string description() const { return what(); }

  protected:
    using std::runtime_error::runtime_error;
};

}  // namespace clipvane::platform
