#pragma once
// The remembered geometry of each layout: "x=y=width=height" in a file of its own, no line end.
#include <QList>
#include <QMargins>
#include <QRect>

#include <optional>
#include <string>
#include <string_view>

namespace windows {

inline constexpr const char* EXPANDED_GEOMETRY_FILE = "./geometry1";
inline constexpr const char* COMPACT_GEOMETRY_FILE = "./geometry2";

std::string format_geometry(const QRect& geometry);
// The first line's first four "="-separated decimal integers (blanks around a field allowed,
// further fields ignored); nothing when the text does not hold them.
std::optional<QRect> parse_geometry(std::string_view text);

// Nothing when the file is missing, unreadable or not a geometry: the layout then keeps its place.
std::optional<QRect> read_geometry_file(const std::string& path);
// Replaces the file; false when it cannot be written (the caller goes on without it).
bool write_geometry_file(const std::string& path, const QRect& geometry);

// Where a window of client area `client`, framed by `frame`, is put so that the whole of it, frame
// included, lies on the screen it is on (of `screens`, their available areas): moved as little as
// it takes, cut down where it is larger than the screen. A remembered geometry may come from a
// screen since removed or set to a smaller resolution, and the keypad grows down from the compact
// bar's corner; either may reach past the screen's edge, out of staff's reach.
QRect on_screen(const QRect& client, const QMargins& frame, const QList<QRect>& screens);

// Keypad font size for a window height: one point per 35 pixels, never below 9.
int keypad_font_points(int window_height);

} // namespace windows
