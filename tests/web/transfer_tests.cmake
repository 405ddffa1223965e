# Transfer, page fetch and update-check tests.
add_library(quorvex_webtestsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/webtest.cpp ${CMAKE_CURRENT_LIST_DIR}/webtest.h
)
target_link_libraries(quorvex_webtestsupport PUBLIC quorvex_testsupport)

quorvex_test(web_transfer_test curltransfer_test.cpp inet_test.cpp TIMEOUT 120)
target_link_libraries(web_transfer_test PRIVATE quorvex_webtestsupport)
quorvex_test(web_fetch_test pagefetch_test.cpp uxmlhttp_test.cpp updatecheck_test.cpp TIMEOUT 120)
target_link_libraries(web_fetch_test PRIVATE quorvex_webtestsupport)
