#include "Platform/Dispatch/Task.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

namespace clipvane::platform {

namespace {

// Registrations only grow; a snapshot taken before a later registration simply lacks it.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<const TaskLocalAccessor>> accessors;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::vector<std::shared_ptr<const TaskLocalAccessor>> currentAccessors() {
    auto& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.accessors;
}

}  // namespace

std::size_t registerTaskLocal(TaskLocalAccessor accessor) {
    auto& r = registry();
    const std::lock_guard lock(r.mutex);
    r.accessors.push_back(std::make_shared<const TaskLocalAccessor>(std::move(accessor)));
    return r.accessors.size() - 1;
}

TaskLocalSnapshot TaskLocalSnapshot::capture() {
    TaskLocalSnapshot snapshot;
    for (const auto& accessor : currentAccessors()) {
        snapshot.values_.push_back(accessor->read());
    }
    return snapshot;
}

TaskLocalScope::TaskLocalScope(const TaskLocalSnapshot& snapshot) {
    const auto accessors = currentAccessors();
    const std::size_t count = std::min(accessors.size(), snapshot.values_.size());
    previous_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        previous_.push_back(accessors[i]->read());
        accessors[i]->write(snapshot.values_[i]);
    }
}

TaskLocalScope::~TaskLocalScope() {
    const auto accessors = currentAccessors();
    for (std::size_t i = previous_.size(); i-- > 0;) {
        accessors[i]->write(std::move(previous_[i]));
    }
}

}  // namespace clipvane::platform
