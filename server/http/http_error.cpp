#include "http/http_error.h"

#include "http/reply.h"

#include <nlohmann/json.hpp>

namespace zorv::server {

HttpError::HttpError(int status, std::string message, std::optional<std::string> errorCode)
    : status_(status)
    , message_(message.empty() ? defaultMessage(status) : std::move(message))
    , errorCode_(std::move(errorCode)) {}

Reply HttpError::toReply() const {
    nlohmann::json body = {{"message", message_}};
    if (errorCode_)
        body["errorCode"] = *errorCode_;
    Reply r = Reply::json(body, status_);
    if (status_ == 401)
        r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return r;
}

HttpError HttpError::badRequest(std::string message) {
    return {400, std::move(message)};
}
HttpError HttpError::unauthorized(std::string message) {
    return {401, std::move(message)};
}
HttpError HttpError::notFound(std::string message) {
    return {404, std::move(message)};
}
HttpError HttpError::conflict(std::string message) {
    return {409, std::move(message)};
}

std::string HttpError::defaultMessage(int status) {
    switch (status) {
    case 400:
        return "잘못된 요청입니다.";
    case 401:
        return "인증이 필요합니다.";
    case 403:
        return "권한이 없습니다.";
    case 404:
        return "요청한 주소를 찾을 수 없습니다.";
    case 405:
        return "허용되지 않는 요청 방식입니다.";
    case 409:
        return "요청이 현재 상태와 충돌합니다.";
    case 413:
        return "요청 본문이 너무 큽니다.";
    case 414:
        return "요청 주소가 너무 깁니다.";
    case 415:
        return "지원하지 않는 요청 형식입니다.";
    case 503:
        return "서비스를 잠시 사용할 수 없습니다.";
    default:
        return status >= 500 ? "서버 오류가 발생했습니다." : "요청을 처리할 수 없습니다.";
    }
}

} // namespace zorv::server
