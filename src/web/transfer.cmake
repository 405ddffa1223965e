target_sources(quorvex_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cookiestore.cpp ${CMAKE_CURRENT_LIST_DIR}/cookiestore.h
  ${CMAKE_CURRENT_LIST_DIR}/curlmulti.cpp ${CMAKE_CURRENT_LIST_DIR}/curlmulti.h
  ${CMAKE_CURRENT_LIST_DIR}/curltransfer.cpp ${CMAKE_CURRENT_LIST_DIR}/curltransfer.h
  ${CMAKE_CURRENT_LIST_DIR}/hostpolicy.cpp ${CMAKE_CURRENT_LIST_DIR}/hostpolicy.h
  ${CMAKE_CURRENT_LIST_DIR}/inet.cpp ${CMAKE_CURRENT_LIST_DIR}/inet.h
  ${CMAKE_CURRENT_LIST_DIR}/pagefetch.cpp ${CMAKE_CURRENT_LIST_DIR}/pagefetch.h
  ${CMAKE_CURRENT_LIST_DIR}/updatecheck.cpp ${CMAKE_CURRENT_LIST_DIR}/updatecheck.h
  ${CMAKE_CURRENT_LIST_DIR}/uxmlhttp.cpp ${CMAKE_CURRENT_LIST_DIR}/uxmlhttp.h
)
