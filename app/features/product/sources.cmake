target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/product_card.h ${CMAKE_CURRENT_LIST_DIR}/product_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_page.h ${CMAKE_CURRENT_LIST_DIR}/product_page.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/product_logic.h ${CMAKE_CURRENT_LIST_DIR}/product_logic.cpp
)
