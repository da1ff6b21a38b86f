#include "app/dns_cli/manual.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dns_cli::manual {

namespace {

constexpr std::size_t indent = 7;       // body text
constexpr std::size_t item_indent = 4;  // an item's text, relative to the body
constexpr std::size_t width = 80;

// The columns a text takes: one per character (UTF-8 continuation bytes take none).
std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The words of a text: the runs between blanks and line breaks.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> ws;
  std::size_t i = 0;
  while ((i = text.find_first_not_of(" \n", i)) != std::string_view::npos) {
    std::size_t j = text.find_first_of(" \n", i);
    if (j == std::string_view::npos) j = text.size();
    ws.push_back(text.substr(i, j - i));
    i = j;
  }
  return ws;
}

// Appends text filled into lines of at most `width` columns (a longer word
// stands alone), each indented by `at`; the first line begins with `lead`
// instead when one is given (the tag of an item, padded to `at`).
void fill_lines(std::string& out, std::string_view text, std::size_t at, std::string lead = {}) {
  std::string line = lead.empty() ? std::string(at, ' ') : std::move(lead);
  std::size_t used = columns(line);
  bool has_word = false;
  for (std::string_view w : words(text)) {
    if (has_word && used + 1 + columns(w) > width) {
      out += line + '\n';
      line.assign(at, ' ');
      used = at;
      has_word = false;
    }
    if (has_word) {
      line += ' ';
      ++used;
    }
    line += w;
    used += columns(w);
    has_word = true;
  }
  if (!has_word) line.erase(line.find_last_not_of(' ') + 1);
  if (has_word || !line.empty()) out += line + '\n';
}

// The text of a roff line: backslashes and minus signs escaped, characters
// beyond ASCII as \[uXXXX], and a leading control character made plain.
std::string roff_escape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '\\') out += "\\e";
      else if (c == '-') out += "\\-";
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One UTF-8 sequence; a broken one is written as U+FFFD.
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::uint32_t cp = n == 4 ? c & 0x07u : n == 3 ? c & 0x0Fu : c & 0x1Fu;
    bool ok = n > 1 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    out += fmt::format("\\[u{:04X}]", ok ? cp : 0xFFFDu);
    i += ok ? n : 1;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Filled text as one roff input line: its words joined by single blanks.
std::string roff_fill(std::string_view text) {
  std::string joined;
  for (std::string_view w : words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  return roff_escape(joined);
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : roff_escape(s)) out += c == '"' ? std::string("\\(dq") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::string to_text(const page& p) {
  std::string out;
  bool first_section = true;
  for (const section& s : p.sections) {
    if (s.page_only) continue;
    if (!first_section) out += '\n';
    first_section = false;
    out += s.title;
    out += '\n';
    bool first_block = true;
    for (const block& b : s.blocks) {
      if (!first_block) out += '\n';
      first_block = false;
      if (const auto* para = std::get_if<paragraph>(&b)) {
        fill_lines(out, para->text, indent);
      } else if (const auto* it = std::get_if<item>(&b)) {
        const std::size_t at = indent + item_indent;
        if (columns(it->tag) < item_indent) {
          std::string lead(indent, ' ');
          lead += it->tag;
          lead.append(at - columns(lead), ' ');
          fill_lines(out, it->text, at, lead);
        } else {
          out.append(indent, ' ');
          out += it->tag;
          out += '\n';
          fill_lines(out, it->text, at);
        }
      } else {
        for (const std::string& l : std::get<verbatim>(b).lines) {
          if (!l.empty()) out.append(indent + item_indent, ' ');
          out += l;
          out += '\n';
        }
      }
    }
  }
  return out;
}

std::string to_roff(const page& p) {
  std::string out =
      fmt::format(".TH {} {} \"\" {} \"User Commands\"\n.nh\n", quoted(upper(p.name)), p.number, quoted(p.footer));
  for (const section& s : p.sections) {
    out += fmt::format(".SH {}\n", quoted(s.title));
    bool first_block = true;
    for (const block& b : s.blocks) {
      if (const auto* para = std::get_if<paragraph>(&b)) {
        if (!first_block) out += ".PP\n";
        out += roff_fill(para->text) + "\n";
      } else if (const auto* it = std::get_if<item>(&b)) {
        out += fmt::format(".TP {}\n\\fB{}\\fR\n{}\n", item_indent, roff_escape(it->tag), roff_fill(it->text));
      } else {
        if (!first_block) out += ".PP\n";
        out += fmt::format(".RS {}\n.nf\n", item_indent);
        // An empty line as "\&", which roff keeps as an empty output line.
        for (const std::string& l : std::get<verbatim>(b).lines) out += (l.empty() ? "\\&" : roff_escape(l)) + "\n";
        out += ".fi\n.RE\n";
      }
      first_block = false;
    }
  }
  return out;
}

}  // namespace dns_cli::manual
