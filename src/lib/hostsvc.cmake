# Host services of src/lib: usage-sharing switch, crash reporting, deep links,
# updates and the other services the interface calls. The build of this list
# is included once (from src/windows, the first folder that needs it).
include_guard(GLOBAL)
pkg_check_modules(HOSTSVC_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(HOSTSVC_SODIUM REQUIRED IMPORTED_TARGET libsodium)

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
  ${CMAKE_CURRENT_LIST_DIR}/window_flush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deep_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_opener.cpp)
target_include_directories(quillory_hostsvc PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_compile_definitions(quillory_hostsvc PRIVATE QUILLORY_VERSION="${PROJECT_VERSION}" QUILLORY_COMMIT="${QUILLORY_COMMIT}")
target_link_libraries(quillory_hostsvc PUBLIC quillory_platform quillory_config_core nlohmann_json::nlohmann_json PkgConfig::HOSTSVC_CURL PkgConfig::HOSTSVC_SODIUM)

add_executable(hostsvc_test
  ${CMAKE_CURRENT_LIST_DIR}/share_usage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crash_report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_get_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deep_link_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_opener_test.cpp)
target_link_libraries(hostsvc_test PRIVATE quillory_hostsvc quillory_platform_fake GTest::gtest_main)
gtest_discover_tests(hostsvc_test DISCOVERY_MODE PRE_TEST)

# The wiring into the application, with the command table: needs the
# configuration, the credential commands, the note windows and the core host;
# linked into the executable.
add_library(quillory_host_services STATIC
  ${CMAKE_CURRENT_LIST_DIR}/command_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_services.cpp)
target_include_directories(quillory_host_services PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillory_host_services PUBLIC quillory_host quillory_hostsvc quillory_keychain quillory_windows quillory_config_core quillory_db)

add_executable(command_table_test ${CMAKE_CURRENT_LIST_DIR}/command_table_test.cpp)
target_link_libraries(command_table_test PRIVATE quillory_host_services quillory_platform_fake GTest::gtest_main)
gtest_discover_tests(command_table_test DISCOVERY_MODE PRE_TEST)

# The command table as the program registers it, for scripts/check-commands.sh.
add_executable(command_names ${CMAKE_CURRENT_LIST_DIR}/command_names.cpp)
target_link_libraries(command_names PRIVATE quillory_host_services)
set_target_properties(command_names PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host-test-tools)
