#pragma once

// The two helpers every part of the app state uses: the observable write and the background
// run. Included only by the app state's own sources.

#include "Clipvane/AppState/AppState.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace clipvane {

// What a background run gave: its value, or the exception it threw.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T, class V>
bool AppState::write(T& field, V&& value, void (AppState::*signal)(), Notify rule) {
    if constexpr (requires { field == value; }) {
        if (rule == Notify::whenChanged && field == value) {
            field = std::forward<V>(value);
            return false;
        }
    }
    field = std::forward<V>(value);
    emit(this->*signal)();
    return true;
}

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
