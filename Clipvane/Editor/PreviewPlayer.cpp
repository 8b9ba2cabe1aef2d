#include "Clipvane/Editor/PreviewPlayer.hpp"

namespace clipvane {

struct PreviewPlayer::Impl {};

PreviewPlayer::~PreviewPlayer() = default;

}  // namespace clipvane
