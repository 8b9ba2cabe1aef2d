#pragma once

#include <string_view>

namespace clipvane::platform {

// Names the calling thread for debuggers, `top -H` and crash reports. Linux keeps at most 15
// bytes, so a leading "com.clipvane." is dropped and the rest cut to fit: the queue
// "com.clipvane.input-event-tap" shows as "input-event-tap".
void setCurrentThreadName(std::string_view name);

// The name the kernel keeps for a label, as setCurrentThreadName would set it.
std::string_view kernelThreadName(std::string_view label);

}  // namespace clipvane::platform
