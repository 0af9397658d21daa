# Project-wide compiler settings applied to our own targets through telvane_warnings.
add_library(telvane_warnings INTERFACE)
target_compile_options(telvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(TELVANE_WERROR)
  target_compile_options(telvane_warnings INTERFACE -Werror)
endif()
if(TELVANE_SANITIZE AND TELVANE_TSAN)
  message(FATAL_ERROR "TELVANE_SANITIZE and TELVANE_TSAN need builds of their own")
endif()
if(TELVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TELVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Declares a shared library with hidden visibility whose exports are marked explicitly.
function(telvane_hidden_visibility target)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
