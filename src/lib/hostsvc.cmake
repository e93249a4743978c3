# Host services of src/lib: usage-sharing switch, crash reporting, deep links,
# updates and the other services the interface calls. The build of this list
# is included once (from src/windows, the first folder that needs it).
include_guard(GLOBAL)
pkg_check_modules(HOSTSVC_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(HOSTSVC_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(HOSTSVC_GLIB REQUIRED IMPORTED_TARGET glib-2.0)

execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE QUILLORY_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QUILLORY_COMMIT MATCHES "^[0-9a-f]+$")
  set(QUILLORY_COMMIT 0000000000000000000000000000000000000000)
endif()

add_library(quillory_hostsvc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/share_usage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crash_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_get.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_flush.cpp)
target_include_directories(quillory_hostsvc PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(quillory_hostsvc PRIVATE QUILLORY_VERSION="${PROJECT_VERSION}" QUILLORY_COMMIT="${QUILLORY_COMMIT}")
target_link_libraries(quillory_hostsvc PUBLIC quillory_platform nlohmann_json::nlohmann_json PkgConfig::HOSTSVC_CURL PkgConfig::HOSTSVC_SODIUM PkgConfig::HOSTSVC_GLIB)

foreach(t share_usage_test crash_report_test updater_test)
  add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
  target_link_libraries(${t} PRIVATE quillory_hostsvc GTest::gtest_main)
  gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST)
endforeach()
