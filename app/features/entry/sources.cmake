target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/entry_page.h ${CMAKE_CURRENT_LIST_DIR}/entry_page.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/entry_logic.h ${CMAKE_CURRENT_LIST_DIR}/entry_logic.cpp
)
