/*
 * Converts between provider ids and positions in DNSProvider::all(), so a segment index is valid
 * only for that table's order.
 */
#include "viewmodels/provider_picker_model.hpp"

#include <cstddef>

namespace pulsebay::app::ProviderPickerModel {

int segmentIndex(std::optional<DNSProviderID> id) {
  if (!id) return -1;
  const auto& all = DNSProvider::all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].id == *id) return static_cast<int>(i);
  }
  return -1;
}

std::optional<DNSProviderID> providerAt(int index) {
  const auto& all = DNSProvider::all();
  // The -1 that segmentIndex gives for no selection comes back as an absent provider.
  if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return std::nullopt;
  return all[static_cast<std::size_t>(index)].id;
}

}  // namespace pulsebay::app::ProviderPickerModel
