# The backend address must be https, or http on a loopback host: the page and the native
# side send the user's token there. Also run as a script by the Makefile:
#   cmake -D URL=<address> -P cmake/CheckBackendUrl.cmake
function(quillo_check_backend_url url)
  string(TOLOWER "${url}" lowered)
  # Printable ASCII without blanks, quotes or backslashes: it also becomes a C++ string.
  if(lowered MATCHES "^[!-~]+$" AND NOT lowered MATCHES "[\"\\]")
    if(lowered MATCHES "^https://[^/?#]+" OR
       lowered MATCHES "^http://(localhost|127\\.[0-9]?[0-9]?[0-9]\\.[0-9]?[0-9]?[0-9]\\.[0-9]?[0-9]?[0-9]|\\[::1\\])(:[0-9]+)?(/[^?#]*)?$")
      return()
    endif()
  endif()
  message(FATAL_ERROR "QUILLO_BACKEND_URL \"${url}\" must use https, or http on a loopback host")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quillo_check_backend_url("${URL}")
endif()
