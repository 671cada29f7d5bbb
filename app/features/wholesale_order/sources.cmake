target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wholesale_delegates.h ${CMAKE_CURRENT_LIST_DIR}/wholesale_delegates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_row_delegate.h ${CMAKE_CURRENT_LIST_DIR}/catalogue_row_delegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manual_order_dialog.h ${CMAKE_CURRENT_LIST_DIR}/manual_order_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wholesale_order_page.h ${CMAKE_CURRENT_LIST_DIR}/wholesale_order_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reorder_plan_dialog.h ${CMAKE_CURRENT_LIST_DIR}/reorder_plan_dialog.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wholesale_order_logic.h ${CMAKE_CURRENT_LIST_DIR}/wholesale_order_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wholesale_selection.h ${CMAKE_CURRENT_LIST_DIR}/wholesale_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/purchase_order_sheet.h ${CMAKE_CURRENT_LIST_DIR}/purchase_order_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reorder_plan.h ${CMAKE_CURRENT_LIST_DIR}/reorder_plan.cpp
)
