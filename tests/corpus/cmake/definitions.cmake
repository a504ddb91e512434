function(add_tests target)
  add_executable(${target}_test main.cpp)
  add_tests(nested)
endfunction()

macro(my_macro)
  message(STATUS "in macro")
endmacro()

function()
  set(X 1)
endfunction()

add_tests(foo)
ADD_TESTS(foo)
my_macro()
