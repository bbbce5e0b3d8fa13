#pragma once
// Forward declarations of a lower layer's class and of a library's.
namespace low {
struct Thing;
}
namespace asio {
class io_context;
template <typename T, typename Executor> class awaitable;
} // namespace asio

namespace high {
namespace detail {
enum class Side : int;
}
class Window {};
} // namespace high

namespace high::tags {
inline constexpr char kTag[] = "tag";
}
