# The sources of the toolkit-free core under ROOT (the application and the tests link it;
# the fuzz project builds it instrumented), so that a new folder reaches both.
function(quillo_core_sources out root)
  file(GLOB sources CONFIGURE_DEPENDS
    ${root}/src/base/*.cpp ${root}/src/platform/*.cpp ${root}/src/shell/*.cpp ${root}/src/shell/plugins/*.cpp
    ${root}/src/config/*.cpp ${root}/src/session/*.cpp ${root}/src/history/*.cpp ${root}/src/stats/*.cpp
    ${root}/src/model/*.cpp ${root}/src/audio/*.cpp ${root}/src/app/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
