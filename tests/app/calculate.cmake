zorv_add_test(tst_calculate SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_calculate.cpp LIBS zorv_test_support)
set_target_properties(tst_calculate PROPERTIES AUTOMOC ON)
