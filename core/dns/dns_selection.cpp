/*
 * Turns a selection into the texts to show and the addresses to write. Each conversion visits the
 * variant with one lambda per alternative, and the provider case looks up its row in the provider
 * table.
 */
#include "dns/dns_selection.hpp"

#include "model/glyphs.hpp"

namespace pulsebay {
namespace {

// Inherits the call operator of every lambda given, so std::visit picks one by the type held; an
// alternative that no lambda accepts fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the lambdas' types, which have no names to write out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string DNSSelection::displayName() const {
  return std::visit(Overloaded{
                        [](const Provider& p) -> std::string {
                          const DNSProvider* row = DNSProvider::find(p.id);
                          return row ? row->name : "DNS";
                        },
                        [](const Custom&) -> std::string { return "Custom"; },
                        [](const Other&) -> std::string { return "Other"; },
                        [](const Router&) -> std::string { return "Router's DNS"; },
                    },
                    value_);
}

// For Cloudflare with the detail "12 ms" and encryption the line is "Cloudflare · 12 ms ·
// Encrypted"; with neither it is just the name.
std::string DNSSelection::statusLine(const std::optional<std::string>& detail, bool encrypted) const {
  std::string line = displayName();
  if (detail) {
    line += glyph::separator;
    line += *detail;
  }
  if (encrypted) {
    line += glyph::separator;
    line += "Encrypted";
  }
  return line;
}

std::optional<std::vector<std::string>> DNSSelection::servers() const {
  return std::visit(Overloaded{
                        [](const Provider& p) -> std::optional<std::vector<std::string>> {
                          const DNSProvider* row = DNSProvider::find(p.id);
                          // The router's row has no addresses, so choosing it as a provider gives
                          // the same empty list as Router.
                          return row ? row->addresses() : std::vector<std::string>{};
                        },
                        [](const Custom& c) -> std::optional<std::vector<std::string>> { return c.servers; },
                        [](const Other&) -> std::optional<std::vector<std::string>> { return std::nullopt; },
                        [](const Router&) -> std::optional<std::vector<std::string>> {
                          return std::vector<std::string>{};
                        },
                    },
                    value_);
}

}  // namespace pulsebay
