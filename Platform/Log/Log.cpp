#include "Platform/Log/Log.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace clipvane::platform {

namespace {

// QLoggingCategory keeps the pointer to its name, so the name must outlive it.
struct NamedCategory {
    explicit NamedCategory(std::string fullName)
        : name(std::move(fullName)), category(name.c_str()) {}
    std::string name;
    QLoggingCategory category;
};

}  // namespace

const QLoggingCategory& coreLog() {
    static const NamedCategory core{std::string(logSubsystem)};
    return core.category;
}

const QLoggingCategory& logCategory(std::string_view name) {
    if (name.empty()) {
        return coreLog();
    }
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<NamedCategory>, std::less<>> categories;
    const std::lock_guard lock(mutex);
    auto found = categories.find(name);
    if (found == categories.end()) {
        std::string fullName(logSubsystem);
        fullName += '.';
        fullName += name;
        found =
            categories.emplace(std::string(name), std::make_unique<NamedCategory>(fullName)).first;
    }
    return found->second->category;
}

}  // namespace clipvane::platform
