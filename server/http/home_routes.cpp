#include "http/home_routes.h"

#include "http/http_error.h"
#include "http/json_body.h"
#include "http/json_fields.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/calendar_repository.h"
#include "store/database.h"
#include "store/rows.h"
#include "store/sender_repository.h"
#include "util/iso_time.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace zorv::server {

namespace {

using nlohmann::json;

constexpr std::size_t kSmallBody = 64 * 1024;
const std::array<const char*, 6> kColors = {"blue", "green", "red", "orange", "purple", "navy"};
const std::array<const char*, 5> kCategories = {"PRODUCT", "INSTA_REEL", "INSTA_CONTENT", "BLOG", "FILM"};

json toJson(const EventRecord& e) {
    return {{"id", e.id},
            {"title", e.title},
            {"description", e.description},
            {"start_date", e.startDate},
            {"end_date", e.endDate},
            {"color", e.color}};
}

std::string instant(const json& body, const char* key) {
    const std::string text = fields::text(body, key, 64, false);
    const auto ms = isotime::parse(text);
    if (!ms)
        throw HttpError::badRequest(std::string("'") + key + "' 값은 ISO 8601 날짜여야 합니다.");
    return isotime::format(*ms);
}

EventRecord readEvent(const json& body) {
    EventRecord e;
    e.title = fields::text(body, "title", 200, true);
    e.description = fields::optionalText(body, "description", 5000, "");
    e.startDate = instant(body, "start_date");
    e.endDate = instant(body, "end_date");
    if (e.endDate < e.startDate)
        throw HttpError::badRequest("종료일은 시작일보다 빠를 수 없습니다.");
    e.color = fields::optionalText(body, "color", 16, "blue");
    if (std::find(kColors.begin(), kColors.end(), e.color) == kColors.end())
        throw HttpError::badRequest("'color' 값이 올바르지 않습니다.");
    return e;
}

json todoList(Database& db, std::int64_t user) {
    const auto todos = db.read([&](soci::session& s) { return TodoRepository(s, user).list(); });
    json data = json::array();
    for (const TodoRecord& t : todos)
        data.push_back({{"category", t.category}, {"memo", t.memo}, {"updated_at", t.updatedAt}});
    return data;
}

json toJson(const SenderInfo& info) {
    return {{"shopName", info.shopName},
            {"phone", info.phone},
            {"zipCode", info.zipCode},
            {"address", info.address}};
}

std::size_t digitCount(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Couriers read these fields by machine: a phone of digits and hyphens, a five-digit zip code.
SenderInfo readSender(const json& body) {
    SenderInfo info;
    info.shopName = fields::text(body, "shopName", 50, true);
    info.phone = fields::text(body, "phone", 20, true);
    const bool phoneChars = std::all_of(info.phone.begin(), info.phone.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    if (!info.phone.empty() && (!phoneChars || digitCount(info.phone) < 8 || digitCount(info.phone) > 12))
        throw HttpError::badRequest("발송인 연락처는 8~12자리 숫자와 '-'로 입력해 주세요.");
    info.zipCode = fields::text(body, "zipCode", 5, true);
    if (!info.zipCode.empty() && digitCount(info.zipCode) != 5)
        throw HttpError::badRequest("우편번호는 5자리 숫자여야 합니다.");
    info.address = fields::text(body, "address", 200, true);
    return info;
}

} // namespace

void installHomeRoutes(Router& router, Database& db) {
    router.get("/service/calendar", [&db](const Request& r) {
        const auto user = r.user().userId;
        const auto events = db.read([&](soci::session& s) { return CalendarRepository(s, user).list(); });
        json data = json::array();
        for (const EventRecord& e : events)
            data.push_back(toJson(e));
        return Reply::ok(data);
    });

    router.post(
        "/service/calendar/upsert",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const JsonBody body(r.body);
            EventRecord e = readEvent(body.value());
            const bool create = !body.has("id") || body.value()["id"].is_null();
            if (!create)
                e.id = fields::integer(body.value(), "id", 1, INT64_MAX);
            db.writeFor(user, [&](soci::session& s) {
                CalendarRepository repo(s, user);
                if (create)
                    e.id = repo.insert(e);
                else if (!repo.update(e))
                    throw HttpError::notFound("일정을 찾을 수 없습니다.");
            });
            return Reply::ok(toJson(e));
        },
        kSmallBody);

    router.post(
        "/service/calendar/delete",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const JsonBody body(r.body);
            const auto id = fields::integer(body.value(), "id", 1, INT64_MAX);
            const bool removed =
                db.writeFor(user, [&](soci::session& s) { return CalendarRepository(s, user).remove(id); });
            if (!removed)
                throw HttpError::notFound("일정을 찾을 수 없습니다.");
            return Reply::ok();
        },
        kSmallBody);

    router.get("/service/sender", [&db](const Request& r) {
        const auto user = r.user().userId;
        return Reply::ok(toJson(db.read([&](soci::session& s) { return SenderRepository(s, user).load(); })));
    });
    router.post(
        "/service/sender",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const JsonBody body(r.body);
            const SenderInfo info = readSender(body.value());
            db.writeFor(user, [&](soci::session& s) { SenderRepository(s, user).save(info); });
            return Reply::ok(toJson(info));
        },
        kSmallBody);

    auto todos = [&db](const Request& r) { return Reply::ok(todoList(db, r.user().userId)); };
    router.get("/service/todo", todos);
    router.get("/service/todo/reload", todos);

    router.post(
        "/service/todo/update",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const JsonBody body(r.body);
            TodoRecord t;
            t.category = fields::text(body.value(), "category", 32, false);
            if (std::find(kCategories.begin(), kCategories.end(), t.category) == kCategories.end())
                throw HttpError::badRequest("'category' 값이 올바르지 않습니다.");
            // The card sends its text as typed; surrounding blanks are the user's.
            t.memo = body.value().contains("memo") && body.value()["memo"].is_null()
                         ? std::string()
                         : fields::text(body.value(), "memo", 10000, true, {}, false);
            t.updatedAt = isotime::format(isotime::nowMillis());
            db.writeFor(user, [&](soci::session& s) { TodoRepository(s, user).put(t); });
            return Reply::ok(todoList(db, user));
        },
        kSmallBody);
}

} // namespace zorv::server
