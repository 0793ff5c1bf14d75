# Under wine, one server kept alive for a whole test run: Debian's server
# exits the moment its last program does, and a test program starting in that
# moment fails before it runs. kova_tests_need_wine_server() at the end of a
# folder's CMakeLists makes every test there start after the server and the
# last test stop it.
if(KOVA_WINE_PREFIX AND KOVA_BUILD_TESTS)
  set(kova_wine_server sh ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-server.sh)
  add_test(NAME wine_server_start
    COMMAND ${kova_wine_server} start ${KOVA_WINE_PREFIX} ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME wine_server_stop COMMAND ${kova_wine_server} stop ${KOVA_WINE_PREFIX})
  set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
  set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
endif()

function(kova_tests_need_wine_server)
  if(NOT KOVA_WINE_PREFIX OR NOT KOVA_BUILD_TESTS)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine_server)
  endif()
endfunction()
