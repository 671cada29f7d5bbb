target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/setting_page.h ${CMAKE_CURRENT_LIST_DIR}/setting_page.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/setting_logic.h ${CMAKE_CURRENT_LIST_DIR}/setting_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_stream.h ${CMAKE_CURRENT_LIST_DIR}/sync_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sender_logic.h ${CMAKE_CURRENT_LIST_DIR}/sender_logic.cpp
)
