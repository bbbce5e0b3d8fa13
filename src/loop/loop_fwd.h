#pragma once
// The loop's two types by name only, for headers that hold a loop or declare a task body without
// paying for asio in every file that includes them.
namespace asio {
class io_context;
class any_io_executor;
template <typename T, typename Executor> class awaitable;
} // namespace asio

namespace loop {
using Loop = asio::io_context;
using TaskBody = asio::awaitable<void, asio::any_io_executor>;
} // namespace loop
