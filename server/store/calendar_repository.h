#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

struct EventRecord {
    std::int64_t id = 0;
    std::string title;
    std::string description;
    std::string startDate; // UTC, "yyyy-MM-ddTHH:mm:ss.SSSZ"
    std::string endDate;
    std::string color;
};

// One user's calendar events. Works inside the caller's transaction.
class CalendarRepository {
public:
    CalendarRepository(soci::session& s, std::int64_t userId);

    std::vector<EventRecord> list();
    std::int64_t insert(const EventRecord& event);
    // False when the id is not one of this user's events.
    bool update(const EventRecord& event);
    bool remove(std::int64_t id);

private:
    soci::session& s_;
    long long userId_;
};

struct TodoRecord {
    std::string category;
    std::string memo;
    std::string updatedAt;
};

// One user's memo cards, one per category.
class TodoRepository {
public:
    TodoRepository(soci::session& s, std::int64_t userId);

    std::vector<TodoRecord> list();
    void put(const TodoRecord& todo);

private:
    soci::session& s_;
    long long userId_;
};

} // namespace zorv::server
