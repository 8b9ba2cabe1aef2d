#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace clipvane::platform {

// The desktop's grants to share the screen without asking again: the restore tokens the
// ScreenCast portal hands out, one for each kind of source (a monitor's grant must not restore
// a window). A grant of the desktop, not a setting, so it lives outside the library, in
// "$XDG_STATE_HOME/clipvane/" (~/.local/state/clipvane/ by default), readable by the user
// alone, and is written whole or not at all.
class ScreenCastTokenStore {
  public:
    // "$XDG_STATE_HOME/clipvane/screencast-tokens.json".
    static std::filesystem::path defaultLocation();

    explicit ScreenCastTokenStore(std::filesystem::path file = defaultLocation());

    // The token kept for the source type (a ScreenCastSourceType bit); empty when none is kept
    // or the file cannot be read.
    std::string token(std::uint32_t sourceType) const;
    // Keeps the token for the source type, or forgets it when empty. False when the file could
    // not be written (the grant is then asked for again next time, nothing worse).
    bool store(std::uint32_t sourceType, const std::string& token);

    const std::filesystem::path& location() const { return file_; }

  private:
    std::filesystem::path file_;
};

}  // namespace clipvane::platform
