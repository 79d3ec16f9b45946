#pragma once
// The provider picker's segments: one per row of the provider table, in its order.

#include <optional>

#include "dns/dns_provider.hpp"

namespace pulsebay::app::ProviderPickerModel {

// The segment of a provider; -1 (none selected) for absent or unknown ids.
int segmentIndex(std::optional<DNSProviderID> id);
// The provider of a segment; absent for an index outside the table.
std::optional<DNSProviderID> providerAt(int index);

}  // namespace pulsebay::app::ProviderPickerModel
