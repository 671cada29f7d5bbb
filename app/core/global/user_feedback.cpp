/*
 * Keeps one process-wide provider that makes feedback objects; without a context, a provider or a
 * result from it, callers get the base object, whose calls do nothing, so they need no null check.
 */
#include "user_feedback.h"

namespace {
UserFeedback::Provider& provider() {
    static UserFeedback::Provider instance;
    return instance;
}
} // namespace

std::unique_ptr<UserFeedback> UserFeedback::of(QObject* context) {
    if (context && provider())
        if (auto feedback = provider()(context))
            return feedback;
    return std::make_unique<UserFeedback>();
}

void UserFeedback::setProvider(Provider next) {
    provider() = std::move(next);
}
