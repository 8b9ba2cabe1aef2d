#pragma once

#include "Platform/Error.hpp"

#include <stdexcept>
#include <string>

namespace clipvane::platform {

// Failures of the X11 layer.
class X11Error : public Error {
  public:
    enum class Code {
        displayUnavailable,  // no X server answers on DISPLAY
        extensionMissing,    // the server lacks an extension this layer needs
    };

    explicit X11Error(Code code, std::string detail = {});

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    std::string description() const override;

  private:
    static std::string describe(Code code, const std::string& detail);
    Code code_;
    std::string detail_;
};

}  // namespace clipvane::platform
