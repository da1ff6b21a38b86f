// A manual page as data, printed either as the plain text that --help shows
// or as the roff source that man(1) renders, so that the two always carry
// the same words; sections marked page_only (description, examples) are
// left out of the text.
//
// Plain text: section titles at column 0, everything else indented by 7 and
// filled to 80 columns; an item's text is indented by 11 and starts on the
// tag's line when the tag is at most 3 columns wide; a blank line between
// blocks.  The roff source asks man(1) for the same layout (.TP 4) with
// hyphenation off, so that the rendered page breaks no word.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace dns_cli::manual {

struct paragraph {
  std::string text;  // filled; line breaks in it are spaces
};
struct item {
  std::string tag;   // shown in bold by man(1)
  std::string text;  // filled, indented under the tag
};
struct verbatim {
  std::vector<std::string> lines;  // kept as written, indented by 4 more
};
using block = std::variant<paragraph, item, verbatim>;

struct section {
  std::string title;  // upper case by custom: "NAME", "EXIT STATUS"
  std::vector<block> blocks;
  bool page_only = false;  // in the installed page, not in the text --help shows
};

struct page {
  std::string name;     // the command: the page is NAME(number)
  int number = 1;       // the manual section
  std::string footer;   // bottom line of the rendered page, e.g. "kivrane 1.0.0"
  std::vector<section> sections;
};

std::string to_text(const page& p);
std::string to_roff(const page& p);

}  // namespace dns_cli::manual
