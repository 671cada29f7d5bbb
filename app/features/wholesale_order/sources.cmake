target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wholesale_order_logic.h
)
