# The dialogs of the Windows client, each in its folder, on the kit and the
# engine. Their templates go into every program that shows them, as the kit's
# resources do.
set(_win32_dialog_sources)
foreach(dir settings account update ping detection)
  file(GLOB _dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${dir}/*.cpp)
  list(APPEND _win32_dialog_sources ${_dir_sources})
endforeach()
add_library(tarvox_win32_dialogs_res OBJECT ${CMAKE_CURRENT_LIST_DIR}/dialogs.rc)
add_library(tarvox_win32_dialogs STATIC ${_win32_dialog_sources})
target_include_directories(tarvox_win32_dialogs PUBLIC ${PROJECT_SOURCE_DIR}/source)
target_sources(tarvox_win32_dialogs INTERFACE $<TARGET_OBJECTS:tarvox_win32_dialogs_res>)
target_link_libraries(tarvox_win32_dialogs PUBLIC tarvox_win32_kit tarvox_frontend_shared
                                                  tarvox_engine tarvox_platform tarvox_core
                                                  tarvox_flags msimg32)
