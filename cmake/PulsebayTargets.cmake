# Warnings in our own code only; errors when PULSEBAY_WERROR is on (CI turns it on).
function(pulsebay_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PULSEBAY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # g++ 12 at -O2/-O3 reports std::optional members as "maybe uninitialized" where they are not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
