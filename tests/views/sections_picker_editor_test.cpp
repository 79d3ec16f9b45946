// The provider picker and the custom DNS editor, offscreen: clicks are requests, and a list is handed
// over once per press and only when valid.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "views/custom_dns_editor.hpp"
#include "views/provider_picker.hpp"

namespace pulsebay::app {
namespace {

// Drives both widgets with synthetic mouse and key events and compares what they emit with what
// they show. The picker tests set a selection, click a segment, then check the request and the
// shown segment separately. The editor tests share a fixture that records both of the editor's
// signals; each test calls open() first, which fills the field, then types or confirms or cancels.
// Segments are addressed by an id's position in DNSProvider::all(), so the picker's order has to
// match that list.
int segmentOf(DNSProviderID id) {
  const auto& all = DNSProvider::all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

TEST(ProviderPicker, AClickAsksForTheProviderButKeepsTheChoiceInEffect) {
  ProviderPicker picker;
  picker.setSelection(DNSProviderID::cloudflare);
  picker.show();
  std::vector<DNSProviderID> asked;
  QObject::connect(&picker, &ProviderPicker::chosen, [&](DNSProviderID id) { asked.push_back(id); });

  QTest::mouseClick(picker.segment(segmentOf(DNSProviderID::quad9)), Qt::LeftButton);
  EXPECT_EQ(asked, std::vector{DNSProviderID::quad9});
  EXPECT_EQ(picker.shownSegment(), segmentOf(DNSProviderID::cloudflare));
  // The button's own state is read too, because a checkable Qt button checks itself on a click
  // unless something puts it back.
  EXPECT_FALSE(picker.segment(segmentOf(DNSProviderID::quad9))->isChecked());

  // The segment in effect asks again and stays selected.
  QTest::mouseClick(picker.segment(segmentOf(DNSProviderID::cloudflare)), Qt::LeftButton);
  // back() rather than the whole vector: the earlier Quad9 request is still in it.
  EXPECT_EQ(asked.back(), DNSProviderID::cloudflare);
  EXPECT_EQ(picker.shownSegment(), segmentOf(DNSProviderID::cloudflare));

  // Only the owner moves it.
  picker.setSelection(DNSProviderID::quad9);
  EXPECT_EQ(picker.shownSegment(), segmentOf(DNSProviderID::quad9));
}

TEST(ProviderPicker, NoSegmentForACustomChoiceAndAClickStillShowsNone) {
  ProviderPicker picker;
  picker.setSelection(std::nullopt);
  picker.show();
  // -1 means no segment is selected, the same value segmentOf() returns for an id it doesn't find.
  EXPECT_EQ(picker.shownSegment(), -1);
  QSignalSpy chosen(&picker, &ProviderPicker::chosen);
  QTest::mouseClick(picker.segment(segmentOf(DNSProviderID::router)), Qt::LeftButton);
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_EQ(picker.shownSegment(), -1);
}

TEST(ProviderPicker, DisabledPickerSendsNothingAndEnablesAgain) {
  ProviderPicker picker;
  picker.setSelection(DNSProviderID::google);
  picker.show();
  // Attached after setSelection(), so the count covers only the clicks below.
  QSignalSpy chosen(&picker, &ProviderPicker::chosen);
  picker.setEnabled(false);
  // Disabling the picker disables its child widgets as well, and a disabled QWidget drops mouse
  // events.
  QTest::mouseClick(picker.segment(segmentOf(DNSProviderID::quad9)), Qt::LeftButton);
  EXPECT_EQ(chosen.count(), 0);
  picker.setEnabled(true);
  QTest::mouseClick(picker.segment(segmentOf(DNSProviderID::quad9)), Qt::LeftButton);
  EXPECT_EQ(chosen.count(), 1);
}

TEST(ProviderPicker, SegmentsNameTheProvidersAndTheRouterHasItsTip) {
  ProviderPicker picker;
  QStringList names;
  // Relies on segment() returning null past the last index, so an added or missing provider
  // changes the list and fails the comparison.
  for (int i = 0; picker.segment(i); ++i) names << picker.segment(i)->text();
  EXPECT_EQ(names, (QStringList{"Router", "Cloudflare", "Quad9", "Google", "OpenDNS"}));
  EXPECT_EQ(picker.segment(0)->toolTip(), QStringLiteral("Router's DNS"));
  EXPECT_EQ(picker.accessibleName(), QStringLiteral("DNS server"));
  EXPECT_EQ(picker.sizeHint().width(), 316);
}

class CustomDNSEditorTest : public testing::Test {
 protected:
  CustomDNSEditorTest() {
    // All members are initialised before this body runs, so the lambdas can write to them, and
    // signals sent as early as open() are recorded.
    QObject::connect(&editor, &CustomDNSEditor::used, [this](const std::vector<std::string>& s) { used.push_back(s); });
    QObject::connect(&editor, &CustomDNSEditor::dismissed, [this] { ++dismissed; });
  }
  // Replaces the field's text key by key, so the editor handles each partial text as it would for
  // a user. Without the clear, the keys would add to the list given to open().
  void type(const QString& text) {
    editor.field()->clear();
    QTest::keyClicks(editor.field(), text);
  }

  CustomDNSEditor editor{QStringLiteral("Use")};
  // One inner list for each used signal, so the outer size counts the requests.
  std::vector<std::vector<std::string>> used;
  int dismissed = 0;
};

TEST_F(CustomDNSEditorTest, OpensWithTheInitialListAndTheCursorInTheField) {
  editor.open({"1.1.1.1", "2606:4700:4700::1111"}, nullptr);
  EXPECT_EQ(editor.field()->text(), QStringLiteral("1.1.1.1, 2606:4700:4700::1111"));
  EXPECT_TRUE(editor.field()->hasFocus());
  EXPECT_TRUE(editor.actionButton()->isEnabled());
  EXPECT_EQ(editor.actionButton()->text(), QStringLiteral("Use"));
}

TEST_F(CustomDNSEditorTest, ReturnWithAnInvalidListSendsNothing) {
  editor.open({}, nullptr);
  type(QStringLiteral("1.1.1.1, dns.example"));
  EXPECT_FALSE(editor.actionButton()->isEnabled());
  // Checks only that the hint gave way to some other message; the validator's wording is left
  // open.
  EXPECT_NE(editor.messageLine()->text(), QStringLiteral("Separate addresses with commas or spaces."));
  // Both ways to confirm are tried on the same invalid text, and the editor has to stay open so it
  // can be corrected.
  QTest::keyClick(editor.field(), Qt::Key_Return);
  QTest::mouseClick(editor.actionButton(), Qt::LeftButton);
  EXPECT_TRUE(used.empty());
  EXPECT_TRUE(editor.isVisible());
}

TEST_F(CustomDNSEditorTest, ReturnWithAValidListSendsExactlyOneRequest) {
  editor.open({}, nullptr);
  // A space, a tab and a space in a row act as one separator: two addresses come out, with no
  // blank entry between them.
  type(QStringLiteral("1.1.1.1 \t 9.9.9.9"));
  EXPECT_EQ(editor.messageLine()->text(), QStringLiteral("Separate addresses with commas or spaces."));
  QTest::keyClick(editor.field(), Qt::Key_Return);
  // ASSERT stops the test here when nothing was sent; used[0] on an empty vector would be
  // undefined.
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0], (std::vector<std::string>{"1.1.1.1", "9.9.9.9"}));
  EXPECT_FALSE(editor.isVisible());
  // Handing a list over closes the editor, but that must not count as a dismissal.
  EXPECT_EQ(dismissed, 0);
}

TEST_F(CustomDNSEditorTest, TheButtonHandsOverTheCanonicalList) {
  editor.open({}, nullptr);
  // The four zero groups shrink to "::" in the result, so what is handed over is the parsed
  // address, not the typed text.
  type(QStringLiteral("2606:4700:4700:0:0:0:0:1111"));
  QTest::mouseClick(editor.actionButton(), Qt::LeftButton);
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0], (std::vector<std::string>{"2606:4700:4700::1111"}));
}

TEST_F(CustomDNSEditorTest, BlankShowsTheHintACommaShowsTheValidatorInOrange) {
  editor.open({}, nullptr);
  type(QStringLiteral(" \t"));
  EXPECT_EQ(editor.messageLine()->text(), QStringLiteral("Separate addresses with commas or spaces."));
  EXPECT_FALSE(editor.actionButton()->isEnabled());
  // Taken while the hint shows, to compare with the colour of the validator's message after the
  // comma.
  const QColor hint = editor.messageLine()->palette().color(QPalette::WindowText);
  type(QStringLiteral(","));
  EXPECT_EQ(editor.messageLine()->text(), QStringLiteral("Enter at least one DNS server address."));
  EXPECT_NE(editor.messageLine()->palette().color(QPalette::WindowText), hint);
}

TEST_F(CustomDNSEditorTest, CancelAndEscapeDismissOnceAndEachOpeningStartsAgain) {
  editor.open({"9.9.9.9"}, nullptr);
  // Leaves unsaved text behind, so the next open() has to replace it with the list it is given.
  type(QStringLiteral("8.8.8.8"));
  QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(editor.isVisible());

  editor.open({"9.9.9.9"}, nullptr);
  EXPECT_EQ(editor.field()->text(), QStringLiteral("9.9.9.9"));
  QTest::keyClick(editor.field(), Qt::Key_Escape);
  // The count runs on: one from Cancel and one from Escape, so neither path emits twice.
  EXPECT_EQ(dismissed, 2);
  EXPECT_TRUE(used.empty());
}

}  // namespace
}  // namespace pulsebay::app
