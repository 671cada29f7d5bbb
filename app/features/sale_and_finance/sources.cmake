target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/finance_view.h ${CMAKE_CURRENT_LIST_DIR}/finance_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finance_view_parts.h
  ${CMAKE_CURRENT_LIST_DIR}/sale_view.h ${CMAKE_CURRENT_LIST_DIR}/sale_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sale_view_parts.h ${CMAKE_CURRENT_LIST_DIR}/sale_view_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sf_page.h ${CMAKE_CURRENT_LIST_DIR}/sf_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sf_widgets.h ${CMAKE_CURRENT_LIST_DIR}/sf_widgets.cpp
)
target_sources(zorv_domain PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../../core/model/finance_model.h ${CMAKE_CURRENT_LIST_DIR}/../../core/model/finance_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../core/model/sale_model.h ${CMAKE_CURRENT_LIST_DIR}/../../core/model/sale_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sale_figures.h ${CMAKE_CURRENT_LIST_DIR}/sale_figures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sale_logic.h ${CMAKE_CURRENT_LIST_DIR}/sale_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sales_statistics.h ${CMAKE_CURRENT_LIST_DIR}/sales_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sf_logic.h ${CMAKE_CURRENT_LIST_DIR}/sf_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finance_logic.h ${CMAKE_CURRENT_LIST_DIR}/finance_logic.cpp
)
