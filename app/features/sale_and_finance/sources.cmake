target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sf_logic.h ${CMAKE_CURRENT_LIST_DIR}/sf_logic.cpp
)
