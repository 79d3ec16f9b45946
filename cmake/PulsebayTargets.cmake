# Warnings in our own code only; errors when PULSEBAY_WERROR is on (CI turns it on).
function(pulsebay_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PULSEBAY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # g++ 12 at -O2/-O3 reports std::optional members as "maybe uninitialized" where they are not,
  # and pairs Asio's coroutine-frame operator delete with the global operator new it inlined
  # (mismatched-new-delete), though the frame is allocated and freed by Asio's own pair.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -Wno-mismatched-new-delete)
  endif()
endfunction()

# Precompiled headers for the heavy targets: Asio's coroutine machinery, sd-bus's C++ binding,
# nlohmann-json and GoogleTest take most of each translation unit's compile time.
option(PULSEBAY_PCH "Precompile the heavy library headers (Asio, sdbus-c++, JSON, GoogleTest, Qt)" ON)
set(PULSEBAY_PCH_ASIO <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/io_context.hpp> <asio/post.hpp>
    <asio/use_awaitable.hpp> <asio/any_io_executor.hpp> <asio/detached.hpp> <asio/steady_timer.hpp>
    <asio/experimental/as_tuple.hpp> <asio/thread_pool.hpp> <asio/strand.hpp>)
function(pulsebay_pch target)
  if(NOT PULSEBAY_PCH)
    return()
  endif()
  set(headers <string> <vector> <optional> <chrono> <memory> <functional> <fmt/format.h>
      <nlohmann/json.hpp>)
  foreach(kind ${ARGN})
    if(kind STREQUAL "asio")
      list(APPEND headers ${PULSEBAY_PCH_ASIO})
    elseif(kind STREQUAL "sdbus")
      list(APPEND headers <sdbus-c++/sdbus-c++.h>)
    elseif(kind STREQUAL "test")
      list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    elseif(kind STREQUAL "qt")
      list(APPEND headers <QObject> <QString> <QTimer> <QDBusConnection>)
    elseif(kind STREQUAL "widgets")
      list(APPEND headers <QWidget> <QLabel> <QPainter> <QBoxLayout>)
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  pulsebay_pch_warnings(${target})
endfunction()

# A target whose flags match another's takes that target's precompiled header instead of making
# its own (the test programs share one).
function(pulsebay_pch_reuse target from)
  if(NOT PULSEBAY_PCH)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${from})
  pulsebay_pch_warnings(${target})
endfunction()

function(pulsebay_pch_warnings target)
  # g++ does not keep a header's "#pragma GCC diagnostic" in a precompiled header, so the standard
  # library's own silencing of its string copies (char_traits.h) is lost; say it on the command line.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()
