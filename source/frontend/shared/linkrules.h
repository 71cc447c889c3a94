#pragma once

// The link controls' style bits, which every front end's kit shares.

namespace tarvox {

enum LinkStyle : unsigned {
  kLinkUnderline = 1,         // the link font is underlined
  kLinkHoverColor = 2,        // the hover colour while the pointer is over it
  kLinkSizeToText = 4,        // the control is sized to its text
  kLinkOpenOnPress = 8,       // open on button press instead of release
  kLinkTakeFocus = 16,        // take the focus when clicked
  kLinkNoHandCursor = 32,     // keep the default cursor
  kLinkNoActiveColor = 64,    // never the active colour
  kLinkHoverUnderline = 128,  // underlined once the pointer has been over it
};

// A link that reports its clicks, and one that has an address to open.
inline constexpr unsigned kButtonLinkStyle = kLinkHoverColor | kLinkSizeToText | kLinkHoverUnderline;
inline constexpr unsigned kHyperLinkStyle =
    kLinkHoverColor | kLinkSizeToText | kLinkTakeFocus | kLinkHoverUnderline;

}  // namespace tarvox
