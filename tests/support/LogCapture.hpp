#pragma once

// The lines the program logs under one category while an object of this type lives, as the
// program writes them; everything still reaches the handler that was there before.

#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace clipvane::testing {

class LogCapture {
  public:
    // `category`: the full name, "com.clipvane.core.<name>". One capture at a time.
    explicit LogCapture(std::string category) {
        std::lock_guard lock(shared().mutex);
        shared().category = std::move(category);
        shared().lines.clear();
        shared().previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        std::lock_guard lock(shared().mutex);
        qInstallMessageHandler(shared().previous);
        shared().previous = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(shared().mutex);
        return shared().lines;
    }
    // Whether one line holds every one of `parts`.
    bool anyLineHas(const std::vector<std::string>& parts) const {
        const std::vector<std::string> taken = lines();
        return std::any_of(taken.begin(), taken.end(), [&](const std::string& line) {
            return std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
                return line.find(part) != std::string::npos;
            });
        });
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::string category;
        std::vector<std::string> lines;
        QtMessageHandler previous = nullptr;
    };
    static Shared& shared() {
        static Shared value;
        return value;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard lock(shared().mutex);
            if (context.category != nullptr && shared().category == context.category) {
                shared().lines.push_back(text.toStdString());
            }
            previous = shared().previous;
        }
        if (previous) previous(type, context, text);
    }
};

}  // namespace clipvane::testing
