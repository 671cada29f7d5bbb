#include "store/calendar_repository.h"

#include "store/rows.h"

#include <soci/soci.h>

namespace zorv::server {

CalendarRepository::CalendarRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

std::vector<EventRecord> CalendarRepository::list() {
    std::vector<EventRecord> out;
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT id, title, description, start_date, end_date, color FROM events"
                       " WHERE user_id = :u ORDER BY start_date, id",
         soci::use(userId_));
    for (const soci::row& r : rs)
        out.push_back({rows::integer(r, 0), rows::text(r, 1), rows::text(r, 2), rows::text(r, 3),
                       rows::text(r, 4), rows::text(r, 5)});
    return out;
}

std::int64_t CalendarRepository::insert(const EventRecord& e) {
    long long id = 0;
    s_ << "INSERT INTO events (user_id, title, description, start_date, end_date, color)"
          " VALUES (:u, :t, :d, :s, :e, :c) RETURNING id",
        soci::use(userId_), soci::use(e.title), soci::use(e.description), soci::use(e.startDate),
        soci::use(e.endDate), soci::use(e.color), soci::into(id);
    return id;
}

bool CalendarRepository::update(const EventRecord& e) {
    const long long id = e.id;
    soci::statement st = (s_.prepare << "UPDATE events SET title = :t, description = :d, start_date = :s,"
                                        " end_date = :e, color = :c WHERE id = :id AND user_id = :u",
                          soci::use(e.title), soci::use(e.description), soci::use(e.startDate),
                          soci::use(e.endDate), soci::use(e.color), soci::use(id), soci::use(userId_));
    st.execute(true);
    if (st.get_affected_rows() == 0)
        return false;
    return true;
}

bool CalendarRepository::remove(std::int64_t eventId) {
    const long long id = eventId;
    soci::statement st = (s_.prepare << "DELETE FROM events WHERE id = :id AND user_id = :u", soci::use(id),
                          soci::use(userId_));
    st.execute(true);
    if (st.get_affected_rows() == 0)
        return false;
    return true;
}

TodoRepository::TodoRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

std::vector<TodoRecord> TodoRepository::list() {
    std::vector<TodoRecord> out;
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT category, memo, updated_at FROM todos WHERE user_id = :u ORDER BY category",
         soci::use(userId_));
    for (const soci::row& r : rs)
        out.push_back({rows::text(r, 0), rows::text(r, 1), rows::text(r, 2)});
    return out;
}

void TodoRepository::put(const TodoRecord& t) {
    s_ << "INSERT INTO todos (user_id, category, memo, updated_at) VALUES (:u, :c, :m, :t)"
          " ON CONFLICT (user_id, category) DO UPDATE SET memo = excluded.memo, updated_at = "
          "excluded.updated_at",
        soci::use(userId_), soci::use(t.category), soci::use(t.memo), soci::use(t.updatedAt);
}

} // namespace zorv::server
