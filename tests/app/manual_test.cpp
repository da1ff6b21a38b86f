#include "app/dns_cli/manual.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace man = dns_cli::manual;

// One block of each kind, with the texts that layout and escaping can get
// wrong: a paragraph longer than a line, a word longer than a line, short and
// long tags, an empty verbatim line, roff's control characters at a line's
// start, backslashes, minus signs, a quote in a title and a character beyond
// ASCII.
man::page fixture() {
  return {"tool",
          1,
          "tool 1.2",
          {{"NAME", {man::paragraph{"tool - do it"}}},
           {"SOME \"THING\"",
            {man::paragraph{"The first words of a paragraph that goes on well past the eighty columns of a line, so "
                            "that it is filled into two lines."},
             man::paragraph{"Short\n  one."},
             man::paragraph{"a-word-longer-than-the-seventy-three-columns-a-line-holds-after-its-indent-stands-alone "
                            "end"},
             man::item{"0", "on success."}, man::item{"--port=INT", "Port to connect to"},
             man::verbatim{{".dot first", "", "'quote first", "ends in \\"}},
             man::paragraph{". starts with a dot, has … in it"}}}}};
}

TEST(DnsCliManual, TextLayout) {
  EXPECT_EQ(man::to_text(fixture()),
            "NAME\n"
            "       tool - do it\n"
            "\n"
            "SOME \"THING\"\n"
            "       The first words of a paragraph that goes on well past the eighty columns\n"
            "       of a line, so that it is filled into two lines.\n"
            "\n"
            "       Short one.\n"
            "\n"
            "       a-word-longer-than-the-seventy-three-columns-a-line-holds-after-its-indent-stands-alone\n"
            "       end\n"
            "\n"
            "       0   on success.\n"
            "\n"
            "       --port=INT\n"
            "           Port to connect to\n"
            "\n"
            "           .dot first\n"
            "\n"
            "           'quote first\n"
            "           ends in \\\n"
            "\n"
            "       . starts with a dot, has … in it\n");
}

TEST(DnsCliManual, PageOnlySectionsStayOutOfTheText) {
  man::page p{"tool", 1, "tool 1.2", {{"NAME", {man::paragraph{"tool - do it"}}}, {"EXAMPLES", {man::paragraph{"tool x"}}, true}}};
  EXPECT_EQ(man::to_text(p), "NAME\n       tool - do it\n");
  EXPECT_NE(man::to_roff(p).find(".SH \"EXAMPLES\"\ntool x\n"), std::string::npos) << man::to_roff(p);
}

TEST(DnsCliManual, RoffEscapesWhatRoffWouldRead) {
  EXPECT_EQ(man::to_roff(fixture()),
            ".TH \"TOOL\" 1 \"\" \"tool 1.2\" \"User Commands\"\n"
            ".nh\n"
            ".SH \"NAME\"\n"
            "tool \\- do it\n"
            ".SH \"SOME \\(dqTHING\\(dq\"\n"
            "The first words of a paragraph that goes on well past the eighty columns of a line, so that it is "
            "filled into two lines.\n"
            ".PP\n"
            "Short one.\n"
            ".PP\n"
            "a\\-word\\-longer\\-than\\-the\\-seventy\\-three\\-columns\\-a\\-line\\-holds\\-after\\-its\\-indent"
            "\\-stands\\-alone end\n"
            ".TP 4\n"
            "\\fB0\\fR\n"
            "on success.\n"
            ".TP 4\n"
            "\\fB\\-\\-port=INT\\fR\n"
            "Port to connect to\n"
            ".PP\n"
            ".RS 4\n"
            ".nf\n"
            "\\&.dot first\n"
            "\\&\n"
            "\\&'quote first\n"
            "ends in \\e\n"
            ".fi\n"
            ".RE\n"
            ".PP\n"
            "\\&. starts with a dot, has \\[u2026] in it\n");
}

}  // namespace
