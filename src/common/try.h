// Passing a failure up, and ending on what cannot happen.
//
//   auto manifest = TRY(read_manifest(text));   // an error returns from here
//   MUST(dispatcher.add("play", game::play));   // an error is a bug: the process ends
//
// TRY's value is that of a statement expression, an extension of GCC and
// Clang (the compilers this program builds with). The enclosing function
// returns a Result of any type: only the error text is passed on.
#pragma once

#include "common/result.h"

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>
#include <utility>

namespace valdora {

// For what the program's own logic rules out: says where on standard error
// and aborts, so a core dump or a debugger shows the state. Not for anything
// outside input, a file or the network can bring about.
[[noreturn]] inline void cannot_happen(std::string_view what, std::source_location where = std::source_location::current())
{
    std::fprintf(stderr, "cannot happen, in %s: %.*s\n", where.function_name(), static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

namespace detail {

template<typename T>
T take_value(Result<T>&& result) { return std::move(result).value(); }
inline void take_value(Result<void>&&) { }

}

}

// Variadic, so that a lambda with commas in its body can be an argument.
#define TRY(...)                                                         \
    __extension__({                                                      \
        auto try_result_ = (__VA_ARGS__);                                \
        if (!try_result_)                                                \
            return ::valdora::Error { try_result_.error() };             \
        ::valdora::detail::take_value(std::move(try_result_));           \
    })

#define MUST(...)                                                        \
    __extension__({                                                      \
        auto must_result_ = (__VA_ARGS__);                               \
        if (!must_result_)                                               \
            ::valdora::cannot_happen(must_result_.error());              \
        ::valdora::detail::take_value(std::move(must_result_));          \
    })
