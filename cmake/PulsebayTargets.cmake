# Warnings are errors in our own code only.
function(pulsebay_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
