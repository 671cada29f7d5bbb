# The main window, its page registry and the home page: calendar, holidays, memo cards and summary cards.
target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/home_page.h ${CMAKE_CURRENT_LIST_DIR}/home_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_registry.h ${CMAKE_CURRENT_LIST_DIR}/page_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_modal.h
  ${CMAKE_CURRENT_LIST_DIR}/home_icons.h ${CMAKE_CURRENT_LIST_DIR}/home_icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/summary_card.h ${CMAKE_CURRENT_LIST_DIR}/summary_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calendar_view.h ${CMAKE_CURRENT_LIST_DIR}/calendar_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_list.h ${CMAKE_CURRENT_LIST_DIR}/event_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/color_dot.h ${CMAKE_CURRENT_LIST_DIR}/color_dot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/month_picker.h ${CMAKE_CURRENT_LIST_DIR}/month_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_range_picker.h ${CMAKE_CURRENT_LIST_DIR}/date_range_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_picker.h ${CMAKE_CURRENT_LIST_DIR}/date_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_dialog.h ${CMAKE_CURRENT_LIST_DIR}/event_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/todo_item.h ${CMAKE_CURRENT_LIST_DIR}/todo_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_body.h ${CMAKE_CURRENT_LIST_DIR}/dashboard_body.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/home_logic.h ${CMAKE_CURRENT_LIST_DIR}/home_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calendar_event.h ${CMAKE_CURRENT_LIST_DIR}/calendar_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_logic_calendar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_logic_todo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_write.h
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_figures.h ${CMAKE_CURRENT_LIST_DIR}/dashboard_figures.cpp
)
