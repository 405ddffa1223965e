# The document model (no widgets) and the embedded browser with its profile.
target_sources(quorvex_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/document.cpp ${CMAKE_CURRENT_LIST_DIR}/document.h
  ${CMAKE_CURRENT_LIST_DIR}/documentsnapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gumbodocument.cpp ${CMAKE_CURRENT_LIST_DIR}/gumbodocument.h
  ${CMAKE_CURRENT_LIST_DIR}/loginform.cpp ${CMAKE_CURRENT_LIST_DIR}/loginform.h
  ${CMAKE_CURRENT_LIST_DIR}/weborigin.cpp ${CMAKE_CURRENT_LIST_DIR}/weborigin.h
)
target_sources(quorvex_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/browserprofile.cpp ${CMAKE_CURRENT_LIST_DIR}/browserprofile.h
  ${CMAKE_CURRENT_LIST_DIR}/webbrowser.cpp ${CMAKE_CURRENT_LIST_DIR}/webbrowser.h
)
