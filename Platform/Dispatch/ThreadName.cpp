#include "Platform/Dispatch/ThreadName.hpp"

#include <pthread.h>

#include <string>

namespace clipvane::platform {

namespace {
constexpr std::string_view ownPrefix = "com.clipvane.";
constexpr std::size_t kernelNameLimit = 15;
}  // namespace

std::string_view kernelThreadName(std::string_view label) {
    if (label.starts_with(ownPrefix) && label.size() > ownPrefix.size()) {
        label.remove_prefix(ownPrefix.size());
    }
    return label.substr(0, kernelNameLimit);
}

void setCurrentThreadName(std::string_view name) {
    const std::string shortName(kernelThreadName(name));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace clipvane::platform
