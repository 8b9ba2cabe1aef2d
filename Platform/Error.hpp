#pragma once

#include <stdexcept>
#include <string>
#include <utility>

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

// What a layer's error type holds: the code of the case and its detail (a path, a locale, the
// message of the failure underneath). `Derived` names the sentence of a case with
//     static std::string describe(Code code, const Detail& detail);
// which gives the error's text when it is made and again on every description(), so a sentence
// looked up in the interface language follows the language of the moment it is shown.
template <typename Derived, typename CodeType, typename DetailType = std::string>
class CodedError : public Error {
  public:
    using Code = CodeType;
    using Detail = DetailType;

    explicit CodedError(Code code, Detail detail = {})
        : Error(Derived::describe(code, detail)), code_(code), detail_(std::move(detail)) {}

    Code code() const { return code_; }
    const Detail& detail() const { return detail_; }
    std::string description() const override { return Derived::describe(code_, detail_); }

  private:
    Code code_;
    Detail detail_;
};

}  // namespace clipvane::platform
