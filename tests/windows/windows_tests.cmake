# The Windows cross build's tests (scripts/windows-test.sh runs them under Wine): the core tests
# that need neither the simulator, nor the network-namespace test bed, nor a Linux-only interface.
# Left out: cli_arguments_test (runs the programs in the test bed), exe_paths_test (compares with
# /proc/self/exe), device_library_hostile_test (its hostile peers are POSIX sockets) and the sim_*
# tests (the simulator is Linux-only).
set(windows_core_tests
  change_wire_format_test device_row_store_test device_wire_test discovery_receiver_test
  http_hostile_peer_test http_request_test ini_file_test library_callbacks_test message_dispatch_test
  modify_ip_command_test modify_rules_test reboot_wait_test reply_decoder_test saved_column_widths_test
  selected_device_test text_codec_test text_sort_order_test upgrade_command_test upgrade_library_paths_test
  upgrade_method_test upgrade_protocol_test web_login_test webaccess_codecs_test wire_format_test)
set(windows_cli_tests cli_modify_session_test cli_search_session_test progress_printer_test)

# Cases that check what Wine does differently from Windows. Wine accepts a bind to an address the
# host does not have (Windows and Linux refuse it), so the case of a socket that cannot be set up
# has nothing to fail on there.
set(windows_test_arguments_discovery_receiver_test
  --gtest_filter=-SocketList.FailedSetupSkipsTheAddressAndEnumerationFailureKeepsTheList)
# The header is read one byte per receive, and under Wine every receive is a round trip to the
# wine server: 64 KiB of endless header then outlast the request's overall deadline on a busy
# machine (the deadline, not the header limit, ends it), which says nothing about Windows.
set(windows_test_arguments_http_request_test --gtest_filter=-SendRequest.EndlessHeaderIsBounded)

# Tests written against POSIX calls (setenv, mkdtemp...) get them from a small shim.
set(posix_shims ${CMAKE_CURRENT_SOURCE_DIR}/windows/posix_shims.h)

function(telvane_windows_test name src)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${ARGN} telvane_test_support GTest::gtest GTest::gmock GTest::gtest_main
    telvane_warnings)
  target_compile_options(${name} PRIVATE -include ${posix_shims})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  file(STRINGS ${src} links REGEX "^// links:" LIMIT_COUNT 1)
  if(links)
    string(REGEX REPLACE "^// links:[ ]*" "" links "${links}")
    separate_arguments(links UNIX_COMMAND "${links}")
    target_link_libraries(${name} PRIVATE ${links})
  endif()
  # CMAKE_CROSSCOMPILING_EMULATOR (Wine) runs it.
  add_test(NAME ${name} COMMAND ${name} ${windows_test_arguments_${name}})
  set_tests_properties(${name} PROPERTIES LABELS "core;windows" TIMEOUT 300
    ENVIRONMENT "TELVANE_BIN=${CMAKE_BINARY_DIR}/bin;TELVANE_SOURCE=${PROJECT_SOURCE_DIR}")
endfunction()

foreach(name ${windows_core_tests})
  telvane_windows_test(${name} ${CMAKE_CURRENT_SOURCE_DIR}/core/${name}.cpp telvane_core quillet_wire brennic_wire)
endforeach()
# Windows-only: the ICMP echo service.
telvane_windows_test(icmp_echo_service_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/icmp_echo_service_test.cpp
  telvane_platform)
list(APPEND windows_core_tests icmp_echo_service_test)
foreach(name ${windows_cli_tests})
  telvane_windows_test(${name} ${CMAKE_CURRENT_SOURCE_DIR}/cli/${name}.cpp telvane_cli_lib)
endforeach()

# The program itself starts and tells its version.
add_test(NAME telvane_cli_version COMMAND telvane-cli --version)
set_tests_properties(telvane_cli_version PROPERTIES LABELS windows TIMEOUT 120
  PASS_REGULAR_EXPRESSION "${PROJECT_VERSION}")

add_custom_target(windows_tests DEPENDS ${windows_core_tests} ${windows_cli_tests} telvane-cli pellora)
