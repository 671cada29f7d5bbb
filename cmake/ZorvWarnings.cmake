# Warnings are errors on everything built from our sources. Third-party code only ever comes in as headers,
# and those are included as SYSTEM directories (imported targets' are by default), so the flags never reach them.
option(ZORV_WERROR "Treat compiler warnings in our code as errors" ON)
set(ZORV_WARNING_FLAGS -Wall -Wextra -Wshadow)
if(ZORV_WERROR)
  list(APPEND ZORV_WARNING_FLAGS -Werror)
endif()

# libstdc++ 12 with clang: std::stable_sort trips -Wdeprecated-declarations inside the library's own header
# (see libstdcxx_tempbuf.h). Only then is that header silenced, by including it first.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-Werror -Wdeprecated-declarations")
check_cxx_source_compiles("#include <algorithm>
int main() { int v[2] = {2, 1}; std::stable_sort(v, v + 2); return v[0]; }" ZORV_STABLE_SORT_CLEAN)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT ZORV_STABLE_SORT_CLEAN)
  list(APPEND ZORV_WARNING_FLAGS "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/libstdcxx_tempbuf.h")
endif()

# Gives the flags to every library and executable defined under `dir` (recursively), except third_party/.
function(zorv_apply_warnings dir)
  if(dir MATCHES "^${PROJECT_SOURCE_DIR}/third_party(/|$)")
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${t} PRIVATE ${ZORV_WARNING_FLAGS})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zorv_apply_warnings(${sub})
  endforeach()
endfunction()
