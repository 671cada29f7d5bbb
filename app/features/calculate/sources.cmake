target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/calculate_page.h ${CMAKE_CURRENT_LIST_DIR}/calculate_page.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/calculation_record.h ${CMAKE_CURRENT_LIST_DIR}/calculation_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/price_calculator.h ${CMAKE_CURRENT_LIST_DIR}/price_calculator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calculate_logic.h ${CMAKE_CURRENT_LIST_DIR}/calculate_logic.cpp
)
