target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/expandable_list_view.h ${CMAKE_CURRENT_LIST_DIR}/expandable_list_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inquiry_review_page.h ${CMAKE_CURRENT_LIST_DIR}/inquiry_review_page.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ir_logic.h ${CMAKE_CURRENT_LIST_DIR}/ir_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/market_list_logic.h
  ${CMAKE_CURRENT_LIST_DIR}/inquiry_logic.h
  ${CMAKE_CURRENT_LIST_DIR}/review_logic.h
)
