#pragma once

#include <string>
#include <vector>

namespace clipvane::platform {

// A PulseAudio source that records from a device (not the monitor of an output).
struct PulseSource {
    std::string name;         // the source's unique name, used to record from it
    std::string description;  // the name shown to people
    bool operator==(const PulseSource&) const = default;
};

struct PulseSourceList {
    // The server answered within the time limit.
    bool serverAnswered = false;
    // The non-monitor sources, in the server's order.
    std::vector<PulseSource> sources;
    // The server's default source; empty when it has none.
    std::string defaultSourceName;
    bool operator==(const PulseSourceList&) const = default;
};

// Asks the PulseAudio server (PipeWire's Pulse server too) for its sources. Never throws; a
// server that does not answer within two seconds gives serverAnswered false and no sources.
PulseSourceList listPulseSources();

}  // namespace clipvane::platform
