#pragma once

#include "Platform/Error.hpp"

#include <stdexcept>
#include <string>

namespace clipvane::platform {

enum class X11ErrorCode {
    displayUnavailable,  // no X server answers on DISPLAY
    extensionMissing,    // the server lacks an extension this layer needs
};

// Failures of the X11 layer.
class X11Error : public CodedError<X11Error, X11ErrorCode> {
  public:
    using CodedError::CodedError;
    // The case's sentence, followed by ": " and the detail when there is one.
    static std::string describe(Code code, const std::string& detail);
};

}  // namespace clipvane::platform
