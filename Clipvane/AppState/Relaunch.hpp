#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace clipvane {

// Starts a new instance of this program with the given arguments; false when it did not start.
using InstanceStarter = std::function<bool(const std::vector<std::string>& arguments)>;

// The relaunch after a permission change, for every button that offers it: starts this
// executable again and only then asks the program to quit through its safe way out. When the
// new instance does not start, this one keeps running and `errorMessage` says why.
bool relaunchThenQuit(QString* errorMessage, const InstanceStarter& start = {});

}  // namespace clipvane
