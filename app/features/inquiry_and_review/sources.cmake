target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ir_logic.h ${CMAKE_CURRENT_LIST_DIR}/ir_logic.cpp
)
