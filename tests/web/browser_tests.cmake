# Browser and document tests: the document model on its own (fast, no web
# engine) and the embedded browser on the real engine, one process each.
quorvex_test(browser_document_test ${CMAKE_CURRENT_LIST_DIR}/browser_document_test.cpp TIMEOUT 120)
quorvex_test(browser_engine_test ${CMAKE_CURRENT_LIST_DIR}/browser_engine_test.cpp TIMEOUT 300)
target_link_libraries(browser_engine_test PRIVATE PkgConfig::CURL)

quorvex_test(browser_locale_test ${CMAKE_CURRENT_LIST_DIR}/browser_locale_test.cpp TIMEOUT 120)
