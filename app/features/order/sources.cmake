target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ably_import_dialog.h ${CMAKE_CURRENT_LIST_DIR}/ably_import_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stock_dialogs.h ${CMAKE_CURRENT_LIST_DIR}/stock_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stock_history_dialog.h ${CMAKE_CURRENT_LIST_DIR}/stock_history_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_order_view.h ${CMAKE_CURRENT_LIST_DIR}/product_order_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_order_view.h ${CMAKE_CURRENT_LIST_DIR}/whole_order_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/order_page.h ${CMAKE_CURRENT_LIST_DIR}/order_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_view.h ${CMAKE_CURRENT_LIST_DIR}/dispatch_view.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/order_answer.h ${CMAKE_CURRENT_LIST_DIR}/order_answer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packing_desk.h ${CMAKE_CURRENT_LIST_DIR}/packing_desk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/order_logic.h ${CMAKE_CURRENT_LIST_DIR}/order_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_order_logic.h ${CMAKE_CURRENT_LIST_DIR}/product_order_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_order_logic.h ${CMAKE_CURRENT_LIST_DIR}/whole_order_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delivery_export.h ${CMAKE_CURRENT_LIST_DIR}/delivery_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ably_order_logic.h ${CMAKE_CURRENT_LIST_DIR}/ably_order_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stock_history.h ${CMAKE_CURRENT_LIST_DIR}/stock_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_logic.h ${CMAKE_CURRENT_LIST_DIR}/dispatch_logic.cpp
)
