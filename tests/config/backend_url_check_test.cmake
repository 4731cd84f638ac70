# The build refuses a backend address that is neither https nor http on a loopback host.
#   cmake -D SOURCE_DIR=<repository> -P tests/config/backend_url_check_test.cmake
cmake_policy(VERSION 3.25)
set(accepted
  "http://127.0.0.1:54321" "http://localhost:8080/" "http://[::1]:5432" "HTTP://LOCALHOST"
  "https://abcd.backend.example" "https://backend.example:8443/base")
set(refused
  "http://backend.example" "http://127.0.0.1.backend.example" "http://127.0.0.1@backend.example"
  "ftp://127.0.0.1" "https://" "" "https://backend.example/a b" "https://backend.example/\"x")
set(failures "")
foreach(kind accepted refused)
  foreach(url IN LISTS ${kind})
    execute_process(COMMAND ${CMAKE_COMMAND} -D "URL=${url}" -P ${SOURCE_DIR}/cmake/CheckBackendUrl.cmake
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if((kind STREQUAL "accepted" AND NOT result EQUAL 0) OR (kind STREQUAL "refused" AND result EQUAL 0))
      list(APPEND failures "\"${url}\" should be ${kind}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
