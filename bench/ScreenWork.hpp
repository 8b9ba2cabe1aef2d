#pragma once

#include "ClipvaneModels/RecordedEvents.hpp"

#include <QUuid>

#include <algorithm>
#include <random>

namespace clipvane::bench {

// The input of `duration` seconds of screen work: the pointer wandering every 8 ms, a click
// every 5 s from 2 s on and, when asked, a ⌃S shortcut every 12 s from 4 s on.
inline RecordedEventTrack screenWork(double duration, unsigned seed, bool withShortcuts) {
    RecordedEventTrack track;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double x = 0.5;
    double y = 0.5;
    for (double t = 0; t < duration; t += 0.008) {
        x = std::clamp(x + (unit(random) - 0.5) * 0.01, 0.0, 1.0);
        y = std::clamp(y + (unit(random) - 0.5) * 0.01, 0.0, 1.0);
        track.pointerSamples.push_back({t, {x, y}, true, CursorKind::arrow});
    }
    for (double t = 2; t < duration; t += 5) {
        ClickEvent down;
        down.id = QUuid::createUuid();
        down.timestamp = t;
        down.position = {unit(random), unit(random)};
        ClickEvent up = down;
        up.id = QUuid::createUuid();
        up.timestamp = t + 0.12;
        up.phase = ClickPhase::up;
        track.clicks.push_back(down);
        track.clicks.push_back(up);
    }
    for (double t = 4; withShortcuts && t < duration; t += 12) {
        KeystrokeEvent key;
        key.id = QUuid::createUuid();
        key.timestamp = t;
        key.keyCode = 1;
        key.characters = "s";
        key.displayLabel = "⌃S";
        key.isShortcut = true;
        track.keystrokes.push_back(key);
    }
    return track;
}

}  // namespace clipvane::bench
