#pragma once

#include <string>

namespace tarvox {

// Texts by number (the client's string resources), UTF-8. 102 is the home
// page of the download server, which comes from the deployment settings.
// An unknown number gives an empty text.
std::string LoadStringById(int id);

// printf-style formatting of a text that holds a format (145, 146, 123 ...).
// Only our own table texts are ever formats; server texts never are.
std::string FormatStringById(int id, ...);

// Named numbers for the texts the code refers to most.
enum StringId : int {
  IDS_ABOUT = 101,
  IDS_HOMEPAGE = 102,
  IDS_LINK_TIP = 104,
  IDS_WELCOME = 106,
  IDS_CAPTION_TIP = 107,
  IDS_CLOSE_CONFIRM = 112,
  IDS_SAVE_OK = 115,
  IDS_SAVE_FAILED = 121,
};

}  // namespace tarvox
