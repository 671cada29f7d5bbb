target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/home_logic.h ${CMAKE_CURRENT_LIST_DIR}/home_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_page.h ${CMAKE_CURRENT_LIST_DIR}/home_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_registry.h ${CMAKE_CURRENT_LIST_DIR}/page_registry.cpp
)
