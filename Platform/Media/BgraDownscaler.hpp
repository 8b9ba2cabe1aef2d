#pragma once

#include <cstdint>
#include <vector>

struct SwsContext;

namespace clipvane::platform {

// Scales BGRA (or BGRx) pictures down into smaller ones, each target pixel the average of the
// source pixels it covers; the alpha of the result is opaque. The screen's usual steps, exactly
// half or two thirds of the size on both axes (3840 × 2160 into 1920 × 1080 or 2560 × 1440), take
// passes of their own that cost a few milliseconds a 4K picture; other sizes go through
// libswscale's bilinear scaler, which costs ten times that. One instance per thread.
class BgraDownscaler {
  public:
    BgraDownscaler() = default;
    ~BgraDownscaler();
    BgraDownscaler(const BgraDownscaler&) = delete;
    BgraDownscaler& operator=(const BgraDownscaler&) = delete;

    // False when the scaler could not be made (sizes below 1).
    bool scale(const std::uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
               std::uint8_t* target, int targetStride, int targetWidth, int targetHeight);

  private:
    SwsContext* fallback_ = nullptr;
    std::vector<std::uint16_t> rows_;
};

}  // namespace clipvane::platform
