#pragma once

#include <QLoggingCategory>

#include <string_view>

namespace clipvane::platform {

// Diagnostics go under "com.clipvane.core"; a component logs under a category of its own,
// "com.clipvane.core.<name>", so it can be switched on or off alone through QT_LOGGING_RULES.
//
//   qCWarning(clipvane::platform::logCategory("AudioTrackMixer")) << "no audio track";

inline constexpr std::string_view logSubsystem = "com.clipvane.core";

// The category "com.clipvane.core".
const QLoggingCategory& coreLog();

// The category "com.clipvane.core.<name>"; an empty name gives coreLog(). The same name always
// gives the same object, which lives until the process ends; safe from any thread.
const QLoggingCategory& logCategory(std::string_view name);

}  // namespace clipvane::platform
