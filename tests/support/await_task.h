#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace await_task_detail {
template <typename T> struct State {
    QEventLoop* loop = nullptr;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
};

// Holds the state by shared pointer: a task that outlives its time limit may still finish later.
template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->result.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace await_task_detail

// Runs a task to completion in a nested event loop and rethrows what it threw (QCoro's own waitFor never
// returns when the task throws). A task still running after `limitMs` fails the test in seconds instead
// of at ctest's limit.
template <typename T> T awaitTask(QCoro::Task<T> task, int limitMs = 60000) {
    auto state = std::make_shared<await_task_detail::State<T>>();
    await_task_detail::drive(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
        if (!state->done)
            throw std::runtime_error("awaitTask: the task did not finish within " + std::to_string(limitMs) +
                                     " ms");
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}
