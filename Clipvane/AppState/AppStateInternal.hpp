#pragma once

// The helpers every part of the app state uses: the observable write, the change batch and the
// background run. Included only by the app state's own sources.

#include "Clipvane/AppState/AppState.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace clipvane {

// What a background run gave: its value, or the exception it threw.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T, class V>
bool AppState::write(T& field, V&& value, FieldSignal signal, Notify rule) {
    if constexpr (requires { field == value; }) {
        if (rule == Notify::whenChanged && field == value) {
            field = std::forward<V>(value);
            return false;
        }
    }
    field = std::forward<V>(value);
    notify(signal);
    return true;
}

// Holds back the signals of every field written while it lives and sends them, in write order,
// when the outermost batch ends. An operation that writes a field and then the state derived
// from it runs in one batch, so no observer reads the one before the other follows.
class AppState::ChangeBatch {
  public:
    explicit ChangeBatch(AppState& state) : state_(state) { ++state_.changeBatchDepth_; }
    ~ChangeBatch() {
        if (--state_.changeBatchDepth_ > 0) {
            return;
        }
        // An observer that writes while it is told starts afresh: its signals go out at once
        // (or with its own batch), the held ones keep their order.
        const std::vector<FieldSignal> held = std::exchange(state_.heldSignals_, {});
        for (const FieldSignal signal : held) {
            emit(state_.*signal)();
        }
    }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

  private:
    AppState& state_;
};

template <class Work, class Then>
void AppState::runInBackground(Work work, Then then) {
    using Result = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    QPointer<AppState> self(this);
    auto shared = std::make_shared<std::pair<Work, Then>>(std::move(work), std::move(then));
    workers_.start([self, shared] {
        auto outcome = std::make_shared<Outcome<Value>>();
        try {
            if constexpr (std::is_void_v<Result>) {
                shared->first();
                outcome->value.emplace();
            } else {
                outcome->value.emplace(shared->first());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // The continuation runs on the main thread and only while the app state still exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, shared, outcome] {
                if (self) {
                    shared->second(std::move(*outcome));
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace clipvane
