#pragma once

namespace tarvox {

// The link text that stands for the client's built-in error page: the
// account links point at it until a server is known, and the link opener
// shows the page instead of handing the text to a browser.
inline constexpr char kBuiltInPageLink[] = "http://404.html";

}  // namespace tarvox
