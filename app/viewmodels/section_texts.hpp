/*
 * Holds string constants and no logic. Being inline constexpr, each is one object shared by the
 * sources that include it, and its view points at a literal that lives as long as the program, so
 * functions can return these views without copying. Several texts quote or extend one another, and
 * those have to be changed together.
 */
#pragma once
// The fixed texts of the panel's traffic, speed-test and DNS sections, the custom-server editor and
// the settings page, in one place so that tests can pin them byte for byte.

#include <string_view>

namespace pulsebay::app::texts {

// Traffic
inline constexpr std::string_view traffic = "Traffic";
inline constexpr std::string_view trafficUnavailable = "Per-app traffic isn't available right now.";
inline constexpr std::string_view trafficIdle = "Nothing is using the network.";
inline constexpr std::string_view trafficMeasuring = "Measuring\u2026";
inline constexpr std::string_view noBusyConnections = "No busy connections right now.";
inline constexpr std::string_view showConnections = "Show connections";
inline constexpr std::string_view hideConnections = "Hide connections";
inline constexpr std::string_view ownSpeedTestName = "Pulsebay speed test";
// The tool's file name is part of the sentence, so renaming the executable means changing this
// text too.
inline constexpr std::string_view trafficToolMissing =
    "Per-app traffic needs pulsebay-nettop, which isn't installed beside Pulsebay or on your PATH.";

// Speed test
inline constexpr std::string_view speedTest = "Speed test";
inline constexpr std::string_view runSpeedTest = "Run speed test";
inline constexpr std::string_view runAgain = "Run again";
inline constexpr std::string_view speedTestCaption = "Download, upload and latency under load, measured by Pulsebay.";
inline constexpr std::string_view speedTestFailed = "The speed test didn't finish. Try again in a moment.";
inline constexpr std::string_view speedTestRunning = "Speed test running";
// Follows the wording of trafficToolMissing but names a different executable; keep the two
// sentences alike.
inline constexpr std::string_view speedTestToolMissing =
    "The speed test needs pulsebay-netquality, which isn't installed beside Pulsebay or on your PATH.";

// DNS switcher
inline constexpr std::string_view dns = "DNS";
inline constexpr std::string_view pickerHint = "Switches the DNS server for every network service";
inline constexpr std::string_view flushCache = "Flush cache";
// Says which cache is meant, which flushCache leaves out, so it can be understood without the
// section around it.
inline constexpr std::string_view flushCacheName = "Flush DNS cache";
inline constexpr std::string_view flushCacheHint = "Clears the DNS answers your computer saved";
// Starts with flushCacheHint word for word and adds the effect. A new wording for one belongs in
// the other as well.
inline constexpr std::string_view flushCacheHelp =
    "Clears the DNS answers your computer saved, so every name is looked up again";
inline constexpr std::string_view customButton = "Custom\u2026";
inline constexpr std::string_view customDNSServers = "Custom DNS servers";
inline constexpr std::string_view flushing = "Flushing\u2026";
inline constexpr std::string_view switching = "Switching\u2026";
inline constexpr std::string_view approveHelper = "Approve Pulsebay's helper to switch DNS \u203A";
inline constexpr std::string_view approveHelperHint = "Asks an administrator to approve Pulsebay's helper";
// This prefix and otherPrefix end in a colon and a space, so a value can follow directly without
// another separator.
inline constexpr std::string_view customPrefix = "Custom: ";
inline constexpr std::string_view otherPrefix = "Other: ";
inline constexpr std::string_view use = "Use";

// Provider picker and custom editor
inline constexpr std::string_view pickerName = "DNS server";
inline constexpr std::string_view routerTip = "Router's DNS";
// Shows one IPv4 and one IPv6 address, separated by a comma and a space as editorHint permits.
inline constexpr std::string_view editorPlaceholder = "1.1.1.1, 2606:4700:4700::1111";
inline constexpr std::string_view editorFieldName = "DNS server addresses";
inline constexpr std::string_view editorHint = "Separate addresses with commas or spaces.";
inline constexpr std::string_view cancel = "Cancel";

// Settings
inline constexpr std::string_view settings = "Settings";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view launchAtLogin = "Launch at login";
// The trailing space matters: loginErrorText puts the cause straight after it and adds nothing
// between.
inline constexpr std::string_view notAllowedPrefix = "The system didn't allow it: ";
inline constexpr std::string_view notifications = "Notifications";
inline constexpr std::string_view notificationsNote = "When a hop stops answering, stays slow, or recovers. Off by default.";
inline constexpr std::string_view notificationsBlocked = "The system has notifications for Pulsebay turned off.";
inline constexpr std::string_view notificationsUnavailable =
    "Unavailable: no notification server is running on this desktop.";
inline constexpr std::string_view openNotificationSettings = "Open Notification Settings";
// customButtonTitle returns this view when a list is saved and addCustom when none is.
inline constexpr std::string_view editCustom = "Edit\u2026";
inline constexpr std::string_view addCustom = "Add\u2026";
// Quotes the caption in customButton, ellipsis included, so renaming that button means changing
// this sentence too.
inline constexpr std::string_view noCustomSaved = "None saved. Custom\u2026 in the DNS switcher uses these.";
inline constexpr std::string_view save = "Save";
inline constexpr std::string_view dnsHelper = "DNS helper";
inline constexpr std::string_view dnsHelperNote = "Switching DNS needs Pulsebay's helper, approved by an administrator.";
inline constexpr std::string_view approveHelperButton = "Approve Helper";
inline constexpr std::string_view updates = "Updates";
inline constexpr std::string_view checkAutomatically = "Check for updates automatically";
inline constexpr std::string_view showUpdate = "Show Update";
inline constexpr std::string_view checkNow = "Check Now";
// The updates function picks this or checksOnRequest, and only when no newer version is available.
// The interval is just words here, so changing it does not change how often checks run.
inline constexpr std::string_view checksDaily = "Checks once a day.";
inline constexpr std::string_view checksOnRequest = "Checks only when you ask.";
inline constexpr std::string_view about = "About";
inline constexpr std::string_view aboutLinkTitle = "pulsebay.org";
// The title above shows the same host without the scheme, so a move to another site changes both.
inline constexpr std::string_view aboutLinkURL = "https://pulsebay.org/";

}  // namespace pulsebay::app::texts
