// Checks that no code outside a language's own file tests a language id:
// what the rest of the system must know about a language is a named field
// of its spec, read through the spec.
//
//   vux_language_id_check SRC_DIR [EXTRA_FILE...]
//
// The ids are the `.id` and `.grammar_id` texts of the specs in
// SRC_DIR/lang/plugins/. Every .h and .cpp file under SRC_DIR outside that
// directory, and each extra file, is read as C++ tokens (comments and
// preprocessor lines skipped), and these count as comparisons:
//   - a string literal holding an id on either side of == or != (closing
//     parentheses after the literal, and a conversion such as
//     std::string_view( before it, are passed over);
//   - a literal holding an id after `case`;
//   - a brace or parenthesis list that holds two or more different ids at
//     its own level (the lists of one_of, std::find over a table of ids, a
//     loop over ids, ...);
//   - a name bound to an id literal (`kCpp = "cpp";`), compared later.
// Each finding is printed as "path:line: ..."; the last line gives their
// number. Exit status 0 when there are none, 1 when there are, 2 when the
// ids or the files cannot be read.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Token {
  enum Kind { Word, String, Punct } kind;
  std::string text;  // a string's contents without quotes or prefix
  int line = 0;
};

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  int line = 1;
  bool line_start = true;
  size_t i = 0;
  auto advance_to = [&](size_t end) {
    for (; i < end && i < s.size(); ++i)
      if (s[i] == '\n') ++line;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      line_start = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (line_start && c == '#') {
      // A preprocessor line, continued by a backslash at its end.
      while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') advance_to(i + 2);
        else ++i;
      }
      continue;
    }
    line_start = false;
    if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (s.substr(i, 2) == "/*") {
      size_t end = s.find("*/", i + 2);
      advance_to(end == std::string_view::npos ? s.size() : end + 2);
      continue;
    }
    if (word_char(c)) {
      size_t start = i;
      while (i < s.size() && word_char(s[i])) ++i;
      std::string_view word = s.substr(start, i - start);
      bool prefix = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR" || word == "u8" ||
                    word == "u" || word == "U" || word == "L";
      if (!(prefix && i < s.size() && s[i] == '"')) {
        out.push_back({Token::Word, std::string(word), line});
        continue;
      }
      if (word.back() == 'R') {
        // A raw string: R"delim( ... )delim".
        size_t open = s.find('(', i);
        if (open == std::string_view::npos) break;
        std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
        size_t end = s.find(close, open + 1);
        size_t stop = end == std::string_view::npos ? s.size() : end;
        Token t{Token::String, std::string(s.substr(open + 1, stop - open - 1)), line};
        advance_to(end == std::string_view::npos ? s.size() : end + close.size());
        out.push_back(std::move(t));
        continue;
      }
      c = s[i];  // the quote after an encoding prefix
    }
    if (c == '"' || c == '\'') {
      // A quote right after a digit is a digit separator (1'000).
      if (c == '\'' && i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') {
        ++i;
        continue;
      }
      Token t{c == '"' ? Token::String : Token::Punct, {}, line};
      ++i;
      while (i < s.size() && s[i] != c && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size()) t.text += s[i++];
        t.text += s[i++];
      }
      ++i;
      if (c == '"') out.push_back(std::move(t));
      continue;
    }
    std::string_view two = s.substr(i, 2);
    if (two == "==" || two == "!=" || two == "::" || two == "->" || two == "<=" || two == ">=" || two == "&&" ||
        two == "||") {
      out.push_back({Token::Punct, std::string(two), line});
      i += 2;
      continue;
    }
    out.push_back({Token::Punct, std::string(1, c), line});
    ++i;
  }
  return out;
}

bool read_file(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

// The `.id = "…"` and `.grammar_id = "…"` texts of the specs in a directory.
std::set<std::string> language_ids(const fs::path& plugins) {
  std::set<std::string> ids;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(plugins, ec)) {
    if (entry.path().extension() != ".cpp") continue;
    std::string text;
    if (!read_file(entry.path(), text)) continue;
    std::vector<Token> tokens = tokenize(text);
    for (size_t i = 0; i + 3 < tokens.size(); ++i)
      if (tokens[i].text == "." && (tokens[i + 1].text == "id" || tokens[i + 1].text == "grammar_id") &&
          tokens[i + 2].text == "=" && tokens[i + 3].kind == Token::String && !tokens[i + 3].text.empty())
        ids.insert(tokens[i + 3].text);
  }
  return ids;
}

struct Finding {
  int line = 0;
  std::string what;
};

std::vector<Finding> findings_of(const std::vector<Token>& t, const std::set<std::string>& ids) {
  std::vector<Finding> out;
  std::vector<bool> found(t.size(), false);
  auto is_id = [&](size_t k) { return k < t.size() && t[k].kind == Token::String && ids.contains(t[k].text); };
  auto is_punct = [&](size_t k, std::string_view p) {
    return k < t.size() && t[k].kind == Token::Punct && t[k].text == p;
  };
  auto quoted = [](const std::string& id) { return "\"" + id + "\""; };

  for (size_t k = 0; k < t.size(); ++k) {
    if (!is_id(k)) continue;
    const std::string& id = t[k].text;
    size_t after = k + 1;
    while (is_punct(after, ")")) ++after;
    // Before the literal, a conversion such as std::string_view( is passed over.
    size_t before = k;
    if (before > 0 && is_punct(before - 1, "(")) {
      --before;
      while (before > 0 && (t[before - 1].kind == Token::Word || is_punct(before - 1, "::"))) --before;
    }
    bool compared = (before > 0 && (is_punct(before - 1, "==") || is_punct(before - 1, "!="))) ||
                    is_punct(after, "==") || is_punct(after, "!=");
    if (compared) {
      out.push_back({t[k].line, "compares the language id " + quoted(id)});
    } else if (k > 0 && t[k - 1].kind == Token::Word && t[k - 1].text == "case") {
      out.push_back({t[k].line, "switches on the language id " + quoted(id)});
    } else if (k >= 2 && is_punct(k - 1, "=") && t[k - 2].kind == Token::Word && is_punct(k + 1, ";")) {
      out.push_back({t[k].line, "names the language id " + quoted(id) + " as " + t[k - 2].text});
    } else {
      continue;
    }
    found[k] = true;
  }

  // Lists holding two or more different ids at their own level, not
  // counting the ids found above already.
  struct Open {
    std::string close;
    int line = 0;
    std::set<std::string> ids;
  };
  std::vector<Open> stack;
  for (size_t k = 0; k < t.size(); ++k) {
    if (is_punct(k, "{") || is_punct(k, "(")) {
      stack.push_back({t[k].text == "{" ? "}" : ")", t[k].line, {}});
    } else if ((is_punct(k, "}") || is_punct(k, ")")) && !stack.empty() && stack.back().close == t[k].text) {
      Open list = std::move(stack.back());
      stack.pop_back();
      if (list.ids.size() >= 2) {
        std::string names;
        for (const std::string& id : list.ids) names += (names.empty() ? "" : ", ") + quoted(id);
        out.push_back({list.line, "lists the language ids " + names});
      }
    } else if (is_id(k) && !found[k] && !stack.empty()) {
      stack.back().ids.insert(t[k].text);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SRC_DIR [EXTRA_FILE...]\n", argv[0]);
    return 2;
  }
  const fs::path src = argv[1];
  const fs::path plugins = src / "lang" / "plugins";
  std::set<std::string> ids = language_ids(plugins);
  if (ids.empty()) {
    std::fprintf(stderr, "no language ids found in %s\n", plugins.string().c_str());
    return 2;
  }

  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (it->is_directory() && fs::equivalent(p, plugins)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && (p.extension() == ".cpp" || p.extension() == ".h")) files.push_back(p);
  }
  if (ec) {
    std::fprintf(stderr, "reading %s: %s\n", src.string().c_str(), ec.message().c_str());
    return 2;
  }
  std::sort(files.begin(), files.end());
  for (int a = 2; a < argc; ++a) files.emplace_back(argv[a]);

  size_t total = 0;
  for (const fs::path& file : files) {
    std::string text;
    if (!read_file(file, text)) {
      std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
      return 2;
    }
    for (const Finding& f : findings_of(tokenize(text), ids)) {
      std::printf("%s:%d: %s; ask the language's spec instead\n", file.string().c_str(), f.line, f.what.c_str());
      ++total;
    }
  }
  std::printf("%zu comparison%s of language ids outside %s\n", total, total == 1 ? "" : "s",
              plugins.string().c_str());
  return total == 0 ? 0 : 1;
}
