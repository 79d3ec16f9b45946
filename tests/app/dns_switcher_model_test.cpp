/*
 * Checks the decisions behind the DNS switcher's display and input: which status line, notice,
 * approval message and picker entry follow from a given state, and what a pick or the editor
 * starts from. The DNSSwitcher functions are called without an object and with plain values, so no
 * widget or real helper takes part. The larger tests are tables of named cases run in a loop. The
 * results meet in one place: the status item computed for a selection is also the input for its
 * shortened server texts.
 */
#include "viewmodels/dns_switcher_model.hpp"

#include <gtest/gtest.h>

namespace pulsebay::app {
namespace {

using Kind = DNSStatusItem::Kind;

// Custom and other selections share these addresses, so a different result for the two comes from
// the kind of selection and not from its content.
const std::vector<std::string> twoServers{"1.1.1.1", "9.9.9.9"};

TEST(DNSSwitcherModel, StatusItemPrecedence) {
  struct Case {
    const char* name;
    DNSSelection selection;
    HelperState helper;
    bool switching, flushing;
    std::optional<std::string> error;
    DNSStatusItem expected;
  };
  // Most rows set two or more competing conditions at once, since a row with only the winner would
  // pass under any order. The first has both switching and the error "boom" and must still give
  // progress. Read together, flushing beats switching, approval beats an error, an error beats a
  // failed helper, and a failed helper beats the server list. The last two rows expect a
  // default-constructed item: a provider or the router adds no text, even while the helper is not
  // registered.
  const Case cases[] = {
      {"switching", DNSSelection::router(), HelperState::ready(), true, false, "boom", {Kind::progress, "Switching\u2026"}},
      {"both flags read as flushing", DNSSelection::router(), HelperState::ready(), true, true, std::nullopt,
       {Kind::progress, "Flushing\u2026"}},
      {"approval hides the error", DNSSelection::custom(twoServers), HelperState::requiresApproval(), false, false,
       "It failed.", {Kind::approval, "Approve Pulsebay's helper to switch DNS \u203A"}},
      {"error beats a failed helper", DNSSelection::router(), HelperState::failed("Helper broke."), false, false,
       "Switch failed.", {Kind::warning, "Switch failed."}},
      {"failed helper", DNSSelection::custom(twoServers), HelperState::failed("Helper broke."), false, false,
       std::nullopt, {Kind::warning, "Helper broke."}},
      {"custom list", DNSSelection::custom(twoServers), HelperState::ready(), false, false, std::nullopt,
       {Kind::servers, "Custom: 1.1.1.1, 9.9.9.9"}},
      {"other list, helper not registered", DNSSelection::other({"192.0.2.53"}), HelperState::notRegistered(), false,
       false, std::nullopt, {Kind::servers, "Other: 192.0.2.53"}},
      {"provider", DNSSelection::provider(DNSProviderID::quad9), HelperState::ready(), false, false, std::nullopt, {}},
      {"router", DNSSelection::router(), HelperState::notRegistered(), false, false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // The case name is printed on failure, and EXPECT lets the remaining rows run, so one broken
    // rule doesn't hide another.
    EXPECT_EQ(DNSSwitcher::statusItem(c.selection, c.helper, c.switching, c.flushing, c.error), c.expected) << c.name;
  }
}

TEST(DNSSwitcherModel, NoticeShowsOnlyWhileNothingRunsOrWentWrong) {
  const std::optional<std::string> notice = "Cache flushed.";
  struct Case {
    const char* name;
    std::optional<std::string> notice;
    HelperState helper;
    bool switching, flushing;
    std::optional<std::string> error;
    bool visible;
  };
  // Each hiding condition appears alone against the visible "plain" row, so a failure points at
  // one cause. A pending approval is the exception: it leaves the notice visible by itself, and
  // only the added error hides it.
  const Case cases[] = {
      {"plain", notice, HelperState::ready(), false, false, std::nullopt, true},
      {"none", std::nullopt, HelperState::ready(), false, false, std::nullopt, false},
      {"switching", notice, HelperState::ready(), true, false, std::nullopt, false},
      {"flushing", notice, HelperState::ready(), false, true, std::nullopt, false},
      {"error", notice, HelperState::ready(), false, false, "No.", false},
      {"failed helper", notice, HelperState::failed("Broke."), false, false, std::nullopt, false},
      {"approval without error stays under the link", notice, HelperState::requiresApproval(), false, false,
       std::nullopt, true},
      {"approval with error", notice, HelperState::requiresApproval(), false, false, "No.", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DNSSwitcher::noticeVisible(c.notice, c.helper, c.switching, c.flushing, c.error), c.visible) << c.name;
  }
  // Either running operation is enough to disable the controls; they take no account of the
  // helper's state or of an error.
  EXPECT_TRUE(DNSSwitcher::controlsEnabled(false, false));
  EXPECT_FALSE(DNSSwitcher::controlsEnabled(true, false));
  EXPECT_FALSE(DNSSwitcher::controlsEnabled(false, true));
}

// A refused or failed approval says why under the approval link; a DNS choice made before the approval
// is answered there by the request to approve first.
TEST(DNSSwitcherModel, ApprovalFailureShowsItsCause) {
  const std::string refused =
      "Couldn't install Pulsebay's helper: the administrator's approval was refused or cancelled. Try again and "
      "approve it.";
  struct Case {
    const char* name;
    HelperState helper;
    bool switching, flushing;
    std::optional<std::string> error;
    std::optional<std::string> expected;
  };
  // The error text must come back unchanged, and only while approval is required and nothing runs.
  // With the helper ready the same error gives no value here, because statusItem already shows it
  // as a warning; returning it would show it twice.
  const Case cases[] = {
      {"refused", HelperState::requiresApproval(), false, false, refused, refused},
      {"a choice before the approval", HelperState::requiresApproval(), false, false,
       "Approve Pulsebay's helper to switch DNS.", "Approve Pulsebay's helper to switch DNS."},
      {"no error", HelperState::requiresApproval(), false, false, std::nullopt, std::nullopt},
      {"helper ready: the error row says it", HelperState::ready(), false, false, refused, std::nullopt},
      {"switching", HelperState::requiresApproval(), true, false, refused, std::nullopt},
      {"flushing", HelperState::requiresApproval(), false, true, refused, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DNSSwitcher::approvalFailure(c.helper, c.switching, c.flushing, c.error), c.expected) << c.name;
  }
}

// A list too long for its line loses whole addresses from its end, counted, before anything is cut.
TEST(DNSSwitcherModel, ServersTextsFromLongestToShortest) {
  // Uses the real status item as input. With the helper ready, no flags and no error, nothing
  // outranks the selection, so the item holds the server list when there is one.
  const auto texts = [](const DNSSelection& selection) {
    return DNSSwitcher::serversTexts(DNSSwitcher::statusItem(selection, HelperState::ready(), false, false, {}),
                                     selection);
  };
  // Three addresses give three texts: all of them, then two "and 1 more", then one "and 2 more".
  // Shown and counted addresses always add up to three, and the first address is never dropped.
  EXPECT_EQ(texts(DNSSelection::custom({"2001:db8::1", "2001:db8::2", "192.0.2.53"})),
            (std::vector<std::string>{"Custom: 2001:db8::1, 2001:db8::2, 192.0.2.53",
                                      "Custom: 2001:db8::1, 2001:db8::2 and 1 more",
                                      "Custom: 2001:db8::1 and 2 more"}));
  EXPECT_EQ(texts(DNSSelection::other({"192.0.2.1", "192.0.2.2"})),
            (std::vector<std::string>{"Other: 192.0.2.1, 192.0.2.2", "Other: 192.0.2.1 and 1 more"}));
  // A single address leaves nothing to drop, so the full text is the only one.
  EXPECT_EQ(texts(DNSSelection::custom({"192.0.2.53"})), std::vector<std::string>{"Custom: 192.0.2.53"});
  EXPECT_EQ(texts(DNSSelection::provider(DNSProviderID::quad9)), std::vector<std::string>{});
  EXPECT_EQ(texts(DNSSelection::router()), std::vector<std::string>{});
}

TEST(DNSSwitcherModel, PickerReadsTheChoiceInEffect) {
  EXPECT_EQ(DNSSwitcher::pickerValue(DNSSelection::provider(DNSProviderID::cloudflare)), DNSProviderID::cloudflare);
  EXPECT_EQ(DNSSwitcher::pickerValue(DNSSelection::router()), DNSProviderID::router);
  // These addresses are the public ones of Cloudflare and Quad9, yet no provider is reported: the
  // picker goes by the kind of selection and doesn't match addresses.
  EXPECT_EQ(DNSSwitcher::pickerValue(DNSSelection::custom(twoServers)), std::nullopt);
  EXPECT_EQ(DNSSwitcher::pickerValue(DNSSelection::other(twoServers)), std::nullopt);
}

TEST(DNSSwitcherModel, PickerClickAsksForTheRouterOrAProvider) {
  EXPECT_EQ(DNSSwitcher::selectionForPick(std::nullopt), std::nullopt);
  EXPECT_EQ(DNSSwitcher::selectionForPick(DNSProviderID::router), DNSSelection::router());
  // The router is also a DNSProviderID, so it could be wrapped as a provider by mistake. This
  // check requires the two selections to compare unequal, which also gives the line above its
  // meaning.
  EXPECT_NE(DNSSwitcher::selectionForPick(DNSProviderID::router), DNSSelection::provider(DNSProviderID::router));
  EXPECT_EQ(DNSSwitcher::selectionForPick(DNSProviderID::openDNS), DNSSelection::provider(DNSProviderID::openDNS));
}

TEST(DNSSwitcherModel, EditorStartsFromTheCustomListInEffectOnly) {
  EXPECT_EQ(DNSSwitcher::editorInitial(DNSSelection::custom(twoServers)), twoServers);
  // The same two addresses that fill the editor as a custom list give an empty start here.
  EXPECT_TRUE(DNSSwitcher::editorInitial(DNSSelection::other(twoServers)).empty());
  EXPECT_TRUE(DNSSwitcher::editorInitial(DNSSelection::router()).empty());
}

}  // namespace
}  // namespace pulsebay::app
