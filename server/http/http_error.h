#pragma once

#include <exception>
#include <optional>
#include <string>

namespace zorv::server {

struct Reply;

// A failure that the client should see: thrown anywhere below a handler, turned into
// {"message", "errorCode"?} with its status by the router.
class HttpError : public std::exception {
public:
    HttpError(int status, std::string message, std::optional<std::string> errorCode = std::nullopt);

    int status() const { return status_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& errorCode() const { return errorCode_; }
    const char* what() const noexcept override { return message_.c_str(); }

    Reply toReply() const;

    static HttpError badRequest(std::string message = {});
    static HttpError unauthorized(std::string message = {});
    static HttpError notFound(std::string message = {});
    static HttpError conflict(std::string message = {});

    // The generic text for a status, used when a failure has nothing more specific to say.
    static std::string defaultMessage(int status);

private:
    int status_;
    std::string message_;
    std::optional<std::string> errorCode_;
};

} // namespace zorv::server
