target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wholesale_order_logic.h ${CMAKE_CURRENT_LIST_DIR}/wholesale_order_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wholesale_selection.h ${CMAKE_CURRENT_LIST_DIR}/wholesale_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/purchase_order_sheet.h ${CMAKE_CURRENT_LIST_DIR}/purchase_order_sheet.cpp
)
