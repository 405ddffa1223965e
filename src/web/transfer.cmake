target_sources(quorvex_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cookiestore.cpp ${CMAKE_CURRENT_LIST_DIR}/cookiestore.h
  ${CMAKE_CURRENT_LIST_DIR}/updatecheck.cpp ${CMAKE_CURRENT_LIST_DIR}/updatecheck.h
  ${CMAKE_CURRENT_LIST_DIR}/uxmlhttp.cpp ${CMAKE_CURRENT_LIST_DIR}/uxmlhttp.h
)
