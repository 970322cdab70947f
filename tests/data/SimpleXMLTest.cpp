// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/SimpleXML.h"
#include "foundation/Hash.h"

namespace {

// Records every event as one line, the way a data author would read them.
// Elements inside disabled conditional sections are marked "off".
class Recorder : public KW::SimpleXML {
public:
    // The section check runs before ConditionEnabled is read, so an os element's own start line
    // already shows the state its condition sets, as with "off start os value=!aros" below; 5 is
    // the length of "value".
    bool DoStartElement(const KW::TString& name, const KW::StringPairs& attributes) override {
        CheckForOSTagStart(KW::GenerateHashFromString(name.c_str()), attributes.ValueByNameI("value", 5));
        std::string line = std::string(ConditionEnabled() ? "" : "off ") + "start " + name.c_str();
        // Attributes print in index order as name=value, with the value as the parser decoded it
        // and no quotes.
        for (uint32_t i = 0; i < attributes.Count(); ++i)
            line += std::string(" ") + attributes.Name(i).c_str() + "=" + attributes.Entry(i).c_str();
        events.push_back(line);
        return true;
    }
    bool DoEndElement(const KW::TString& name) override {
        // The section is popped before the state is read, so an os end line shows the enclosing
        // state, which is why the outer "end os" below is not marked off.
        CheckForOSTagEnd(KW::GenerateHashFromString(name.c_str()));
        events.push_back(std::string(ConditionEnabled() ? "" : "off ") + "end " + name.c_str());
        return true;
    }
    bool DoText(const KW::TString& text) override {
        events.push_back("text " + std::string(text.c_str(), size_t(text.Length())));
        return true;
    }
    bool DoEndDocument() override {
        events.push_back("enddoc");
        return true;
    }
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// Every parse here must succeed; keep_whitespace is set before Parse because it changes how
// attribute values are read.
Events ParseEvents(const char* text, bool keepWhitespace = false) {
    Recorder r;
    r.keep_whitespace = keepWhitespace;
    EXPECT_TRUE(r.Parse(text));
    return r.events;
}

TEST(SimpleXML, EmptyRootWithMixedQuotesReportsStartEndAndDocumentEnd) {
    EXPECT_EQ(ParseEvents("<root a='x y' b=\"2\"/>"),
              (Events{"start root a=x y b=2", "end root", "enddoc"}));
}

TEST(SimpleXML, AttributeEntitiesDecodeAndUnknownOnesVanish) {
    // Named and numeric references decode, &#65; giving A, while the unknown &bogus; is dropped
    // instead of kept literally.
    EXPECT_EQ(ParseEvents("<r v=\"1&amp;2&#65;&bogus;\"/>"), (Events{"start r v=1&2A", "end r", "enddoc"}));
    EXPECT_EQ(ParseEvents("<r v='&lt;&gt;&quot;&apos;'/>")[0], "start r v=<>\"'");
}

TEST(SimpleXML, TextIsReportedRawBetweenTags) {
    // Text keeps entity references undecoded, and the newline before </r> is its own text event.
    EXPECT_EQ(ParseEvents("<r>a &amp; b<c/>\n</r>"),
              (Events{"start r", "text a &amp; b", "start c", "end c", "text \n", "end r", "enddoc"}));
}

TEST(SimpleXML, WhitespaceInAttributesBecomesSpacesUnlessKept) {
    // Tab and newline in a value become single spaces by default; with keep_whitespace they pass
    // through.
    EXPECT_EQ(ParseEvents("<r v=\"a\tb\nc\"/>")[0], "start r v=a b c");
    EXPECT_EQ(ParseEvents("<r v=\"a\tb\nc\"/>", true)[0], "start r v=a\tb\nc");
}

TEST(SimpleXML, CarriageReturnLineFeedIsOneLineBreak) {
    Recorder r;
    r.keep_whitespace = true;
    // CRLF and a lone CR both become one LF, in values and in text.
    r.Parse("<r v=\"a\r\nb\rc\">x\r\ny</r>");
    EXPECT_EQ(r.events[0], "start r v=a\nb\nc");
    EXPECT_EQ(r.events[1], "text x\ny");
    EXPECT_EQ(r.Line(), 4);
}

TEST(SimpleXML, LineBreakAfterTagNameIsPartOfTheName) {
    // A newline does not end a tag name, so the rest of the tag joins the name; index 2 skips
    // "start r" and the "text \n" before it.
    EXPECT_EQ(ParseEvents("<r>\n<a\nb=\"1\"></a></r>")[2], "start a\nb=\"1\"");
    // Here the newline becomes the start of the second attribute's name, printed as " \ny=2".
    EXPECT_EQ(ParseEvents("<r x=\"1\"\ny=\"2\"/>")[0], "start r x=1 \ny=2");
}

TEST(SimpleXML, CommentsDeclarationsAndCData) {
    // The declaration, DOCTYPE and comment yield no events; CDATA arrives as one text event with
    // its markup and entity as written.
    EXPECT_EQ(ParseEvents("<?xml version=\"1.0\"?><!DOCTYPE r><r><!-- <x/> --><![CDATA[<b>&amp;</b>]]></r>"),
              (Events{"start r", "text <b>&amp;</b>", "end r", "enddoc"}));
}

TEST(SimpleXML, UnfinishedDocumentEndsWithoutDocumentEnd) {
    // Input that stops inside open elements still parses, but no enddoc event is sent.
    EXPECT_EQ(ParseEvents("<r><a>"), (Events{"start r", "start a"}));
    Recorder r;
    EXPECT_FALSE(r.Parse(nullptr));
}

TEST(SimpleXML, CharactersAfterTheRootAreIgnoredAndParseStartsClean) {
    Recorder r;
    // Nothing after the root's end tag produces events, and a second Parse on the same object
    // behaves like the first, appending to the same vector.
    r.Parse("<r></r><late/>");
    r.Parse("<r></r><late/>");
    EXPECT_EQ(r.events, (Events{"start r", "end r", "enddoc", "start r", "end r", "enddoc"}));
}

TEST(SimpleXML, MismatchedEndTagIsReportedAsWritten) {
    // End tags are not matched against open ones; the written name is passed on and parsing goes
    // on.
    EXPECT_EQ(ParseEvents("<a></b>"), (Events{"start a", "end b", "enddoc"}));
}

TEST(SimpleXML, ConditionalSections) {
    // "!aros" turns the second section off, and the inner "aros" section stays off because a
    // section inside a disabled one cannot re-enable it.
    Events e = ParseEvents(
        "<r><os value=\"aros|internet\"><a/></os>"
        "<os value=\"!aros\"><b/><os value=\"aros\"><c/></os></os><d/></r>");
    EXPECT_EQ(e, (Events{"start r", "start os value=aros|internet", "start a", "end a", "end os",
                         "off start os value=!aros", "off start b", "off end b", "off start os value=aros",
                         "off start c", "off end c", "off end os", "end os",
                         "start d", "end d", "end r", "enddoc"}));
}

TEST(SimpleXML, NegatedSectionTagInvertsItsCondition) {
    Recorder r;
    KW::TString aros("aros");
    // The negated section tag flips its condition, so "aros", which holds, disables the section.
    EXPECT_TRUE(r.CheckForOSTagStart(KW::kXMLTagSectionNegated, aros));
    EXPECT_FALSE(r.ConditionEnabled());
    EXPECT_TRUE(r.CheckForOSTagEnd(KW::kXMLTagSectionNegated));
    EXPECT_TRUE(r.ConditionEnabled());
    // The no-section tag is accepted, yet the final depth check shows it pushed nothing; other
    // tags are refused by both checks.
    EXPECT_TRUE(r.CheckForOSTagStart(KW::kXMLTagNoSection, aros));
    EXPECT_FALSE(r.CheckForOSTagStart(KW::HashConst("item"), aros));
    EXPECT_FALSE(r.CheckForOSTagEnd(KW::HashConst("item")));
    EXPECT_EQ(r.ConditionDepth(), 0);
}

bool InternetOff() { return false; }

TEST(SimpleXML, ConditionsEvaluateStrictlyLeftToRight) {
    Recorder r;
    KW::TString condition("aros&!desktop|internet");
    // Terms combine left to right without precedence: with default hooks the trailing "|internet"
    // makes it true, and with internet forced off only "aros&!desktop" remains, which is false.
    EXPECT_TRUE(r.EvaluateCondition(condition));
    KW::SimpleXML_ConditionHooks hooks;
    hooks.internet_available = InternetOff;
    // The hooks are static and shared by every SimpleXML, so the defaults are restored at the end.
    KW::SimpleXML::SetConditionHooks(hooks);
    EXPECT_FALSE(r.EvaluateCondition(condition));
    EXPECT_TRUE(r.EvaluateCondition(KW::TString("!internet,aros+hdpi")));
    KW::SimpleXML::SetConditionHooks(KW::SimpleXML_ConditionHooks());
}

TEST(SimpleXML, ConditionTerms) {
    Recorder r;
    struct Case {
        const char* condition;
        bool expected;
    } cases[] = {
        {"hdpi", true},          {"mdpi", false},         {"xhdpi", false},       {"aspect_4x3", true},
        {"aspect_wide", false},  {"large_screen", true},  {"small_screen", false}, {"onlinescores", false},
        {"show_fps", false},     {"800", true},           {"2000", false},         {"nonsense", false},
        {"linux&desktop", true}, {"linux&800", true},     {"!2000", true},         {"linux&2000", false},
    };
    // Unknown terms such as "nonsense" are false, and "!" negates a term.
    for (const Case& c : cases) EXPECT_EQ(r.EvaluateCondition(KW::TString(c.condition)), c.expected) << c.condition;
}

TEST(SimpleXML, SectionsDeeperThanTheStackInheritTheirParent) {
    Recorder r;
    KW::TString yes("aros"), no("!aros");
    // Depth 9 after kMaxConditionDepth + 1 pushes shows the stack holds 8 entries and depth keeps
    // counting past it.
    for (int i = 0; i < KW::SimpleXML::kMaxConditionDepth; ++i) r.CheckForOSTagStart(KW::kXMLTagSection, yes);
    // A section beyond the stack is not evaluated but takes its parent's state, so this "!aros"
    // leaves the condition enabled.
    r.CheckForOSTagStart(KW::kXMLTagSection, no);
    EXPECT_TRUE(r.ConditionEnabled());
    EXPECT_EQ(r.ConditionDepth(), 9);
    for (int i = 0; i < 9; ++i) r.CheckForOSTagEnd(KW::kXMLTagSection);
    EXPECT_EQ(r.ConditionDepth(), 0);

    for (int i = 0; i < 7; ++i) r.CheckForOSTagStart(KW::kXMLTagSection, yes);
    // This false entry is the eighth, still inside the stack, so it disables the four sections
    // pushed after it.
    r.CheckForOSTagStart(KW::kXMLTagSection, no);
    for (int i = 0; i < 4; ++i) r.CheckForOSTagStart(KW::kXMLTagSection, yes);
    EXPECT_FALSE(r.ConditionEnabled());
    for (int i = 0; i < 4; ++i) r.CheckForOSTagEnd(KW::kXMLTagSection);
    EXPECT_FALSE(r.ConditionEnabled());
    r.CheckForOSTagEnd(KW::kXMLTagSection);
    // Only popping the stored false entry re-enables the condition.
    EXPECT_TRUE(r.ConditionEnabled());
    r.CheckForOSTagEnd(KW::kXMLTagSection);
}

TEST(SimpleXML, TranslateTag) {
    Recorder r;
    const char* names[] = {"alpha", nullptr, "Beta"};
    // Lookup ignores case and skips null entries, returning the index found or the count when
    // nothing matches.
    EXPECT_EQ(r.TranslateTag("BETA", names, 3), 2);
    EXPECT_EQ(r.TranslateTag("gamma", names, 3), 3);
    // The hash form compares case-insensitive hashes of at most 8 characters, so "ANIMATION_LONG"
    // matches the hash of "animatio".
    unsigned hashes[] = {KW::GenerateHashFromStringI("animatio", 8), KW::GenerateHashFromStringI("key", 8)};
    EXPECT_EQ(r.TranslateTag("ANIMATION_LONG", hashes, 2), 0);
    EXPECT_EQ(r.TranslateTag("Key", hashes, 2), 1);
    EXPECT_EQ(r.TranslateTag("other", hashes, 2), 2);
    EXPECT_EQ(r.TranslateTag("key", hashes, 0), 0);
}

TEST(SimpleXML, MalformedInputNeverBreaksTheParser) {
    // Each input only has to parse without failure; unlike a null pointer, the empty string
    // succeeds.
    const char* inputs[] = {"", "<", "<<<>>>", "</>", "<a b c=>", "<a b='&#99999999999;'>", "<!--", "<![CDATA[",
                            "<a/x><b/>", "<?", "text only", "<a v=\"&amp\"/>", "</a></a><a>"};
    for (const char* input : inputs) {
        Recorder r;
        EXPECT_TRUE(r.Parse(input)) << input;
    }
}

}  // namespace
