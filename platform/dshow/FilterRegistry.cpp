/*
 * Keeps filter categories and their registered filters in maps behind one mutex, and mirrors each
 * new entry into the registry's seed layer. Registration builds a complete entry, stores it under
 * the lock and publishes it after the lock is released. Lookups hand out copies, so callers never
 * hold references into the maps. Matching walks all the filters, drops those whose category is
 * unknown or has too low a merit, tests pins against the criteria and sorts what is left. A
 * category has to be created before its filters can be matched, though they can be registered and
 * found without it.
 */
#include "platform/dshow/FilterRegistry.h"

#include "platform/registry/RegistryControl.h"

#include <algorithm>
#include <cwctype>

namespace vek::dshow {

namespace {

// Converts one character at a time, so the length never changes; the mapping follows the current C
// locale. Every access by instance name must go through this, or it misses the stored key.
std::wstring UpperCase(const std::wstring& text) {
    std::wstring result = text;
    for (wchar_t& c : result) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return result;
}

// The two wildcards differ: a GUID_NULL from the caller matches even when exactMatch is set, while
// a registered GUID_NULL stands for any type only without it.
bool GuidMatches(const GUID& registered, const GUID& wanted, BOOL exactMatch) {
    if (wanted == GUID_NULL) return true; // the caller takes any
    if (registered == wanted) return true;
    return !exactMatch && registered == GUID_NULL; // registered as "any"
}

// Types, medium and category must all hold for this one pin, and a criterion that was not given is
// skipped. Major and minor must match within the same two pairs: a pin registered for (A, x) and
// (B, y) does not satisfy a wanted (A, y). A pin without registered types fails as soon as any
// type is wanted.
bool PinMatches(const FilterPin& pin, const std::vector<FilterPinTypes>& wantedTypes,
                const std::optional<REGPINMEDIUM>& medium, const std::optional<GUID>& category, BOOL exactMatch) {
    if (!wantedTypes.empty()) {
        bool typeMatch = false;
        for (const FilterPinTypes& registered : pin.types) {
            for (const FilterPinTypes& wanted : wantedTypes) {
                if (GuidMatches(registered.major, wanted.major, exactMatch) &&
                    GuidMatches(registered.minor, wanted.minor, exactMatch)) {
                    typeMatch = true;
                    break;
                }
            }
            if (typeMatch) break;
        }
        if (!typeMatch) return false;
    }
    // Mediums have no wildcard: the class and both numbers must be equal.
    if (medium) {
        bool found = false;
        for (const REGPINMEDIUM& m : pin.mediums)
            if (m.clsMedium == medium->clsMedium && m.dw1 == medium->dw1 && m.dw2 == medium->dw2) found = true;
        if (!found) return false;
    }
    if (category && (!pin.category || *pin.category != *category)) return false;
    return true;
}

bool FilterMatches(const RegisteredFilter& filter, const MatchCriteria& c) {
    if (filter.registration.merit < c.minimumMerit) return false;
    // Any single input criterion, or render alone, demands an input pin. With none of them set the
    // inputs are not looked at, so a filter registered without pins can still pass.
    const bool inputConstrained = c.inputNeeded || !c.inputTypes.empty() || c.inputMedium || c.inputCategory ||
                                  c.render;
    if (inputConstrained) {
        bool found = false;
        // One pin has to meet all the input criteria by itself; two pins that each meet half do
        // not add up.
        for (const FilterPin& pin : filter.registration.pins) {
            if (pin.IsOutput()) continue;
            if (c.render && !pin.IsRendered()) continue;
            if (PinMatches(pin, c.inputTypes, c.inputMedium, c.inputCategory, c.exactMatch)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    const bool outputConstrained = c.outputNeeded || !c.outputTypes.empty() || c.outputMedium || c.outputCategory;
    if (outputConstrained) {
        bool found = false;
        for (const FilterPin& pin : filter.registration.pins) {
            if (!pin.IsOutput()) continue;
            if (PinMatches(pin, c.outputTypes, c.outputMedium, c.outputCategory, c.exactMatch)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

} // namespace

// Category is compared first, then the upper-cased instance, which gives the map the strict
// ordering it needs.
bool FilterRegistry::Key::operator<(const Key& other) const {
    if (category != other.category) return category < other.category;
    return instance < other.instance;
}

FilterRegistry& FilterRegistry::Get() {
    static FilterRegistry registry;
    return registry;
}

FilterRegistry::FilterRegistry() = default;

std::wstring DeviceDisplayName(MonikerKind kind, const CLSID& category, const std::wstring& instance) {
    switch (kind) {
    case MonikerKind::ClassManager:
        return L"@device:cm:" + GuidToString(category) + L"\\" + instance;
    case MonikerKind::Dmo:
        // This form puts the instance before the category and has no backslash between them,
        // unlike the other two.
        return L"@device:dmo:" + instance + GuidToString(category);
    case MonikerKind::Software:
    default:
        return L"@device:sw:" + GuidToString(category) + L"\\" + instance;
    }
}

void FilterRegistry::CreateCategory(const CLSID& category, DWORD merit, const std::wstring& description,
                                    MonikerKind kind) {
    {
        // The lock covers only the map. Creating a category again overwrites its merit,
        // description and kind but leaves its filters in place.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_categories[category] = FilterCategory{category, merit, description, kind};
    }
    const std::wstring key =
        L"CLSID\\" + GuidToString(CLSID_ActiveMovieCategories) + L"\\Instance\\" + GuidToString(category);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"FriendlyName", description);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"CLSID", GuidToString(category));
    vek::registry::SeedValue(HKEY_CLASSES_ROOT, key, L"Merit", REG_DWORD, &merit, sizeof(merit));
    // Makes the Instance key exist even while the category has no filters.
    vek::registry::SeedKey(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidToString(category) + L"\\Instance");
}

std::optional<FilterCategory> FilterRegistry::FindCategory(const CLSID& category) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_categories.find(category);
    if (it == m_categories.end()) return std::nullopt;
    return it->second;
}

void FilterRegistry::Publish(const RegisteredFilter& filter) const {
    const std::wstring key = L"CLSID\\" + GuidToString(filter.category) + L"\\Instance\\" + filter.instance;
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"FriendlyName", filter.friendlyName);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"CLSID", GuidToString(filter.clsid));
    vek::registry::SeedValue(HKEY_CLASSES_ROOT, key, L"FilterData", REG_BINARY, filter.filterData.data(),
                             static_cast<DWORD>(filter.filterData.size()));
    for (const auto& [name, value] : filter.properties) {
        // The variant holds either a string or a DWORD, so the std::get in the other branch cannot
        // throw.
        if (const auto* text = std::get_if<std::wstring>(&value))
            vek::registry::SeedString(HKEY_CLASSES_ROOT, key, name, *text);
        else
            vek::registry::SeedValue(HKEY_CLASSES_ROOT, key, name, REG_DWORD, &std::get<DWORD>(value),
                                     sizeof(DWORD));
    }
}

std::wstring FilterRegistry::Register(const CLSID& clsid, const std::wstring& name, const CLSID& category,
                                      const std::wstring& instance, const FilterRegistration& registration,
                                      const std::map<std::wstring, FilterProperty>& properties) {
    RegisteredFilter filter;
    filter.clsid = clsid;
    filter.category = category;
    filter.instance = instance.empty() ? GuidToString(clsid) : instance;
    filter.friendlyName = name;
    filter.registration = registration;
    filter.filterData = EncodeFilterData(registration);
    filter.properties = properties;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the key is upper-cased. The entry keeps the caller's spelling, which is what gets
        // published and returned: "Cam" and "CAM" share one entry, spelled as last registered.
        const Key key{category, UpperCase(filter.instance)};
        auto existing = m_filters.find(key);
        // A registration that replaces another keeps its place in the order.
        filter.order = existing != m_filters.end() ? existing->second.order : m_nextOrder++;
        m_filters[key] = filter;
    }
    Publish(filter);
    return filter.instance;
}

// With an instance name the CLSID is ignored and at most one entry goes. Without one, every entry
// of that CLSID in the category is removed, whatever its instance name.
bool FilterRegistry::Unregister(const CLSID& category, const std::wstring& instance, const CLSID& clsid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!instance.empty()) return m_filters.erase(Key{category, UpperCase(instance)}) > 0;
    bool removed = false;
    for (auto it = m_filters.begin(); it != m_filters.end();) {
        if (it->first.category == category && it->second.clsid == clsid) {
            // erase returns the next iterator, so the loop advances itself only when nothing was
            // removed.
            it = m_filters.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

std::optional<RegisteredFilter> FilterRegistry::Find(const CLSID& category, const std::wstring& instance) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_filters.find(Key{category, UpperCase(instance)});
    if (it == m_filters.end()) return std::nullopt;
    return it->second;
}

std::vector<RegisteredFilter> FilterRegistry::InCategory(const CLSID& category) const {
    std::vector<RegisteredFilter> result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [key, filter] : m_filters)
            if (key.category == category) result.push_back(filter);
    }
    // The map iterates by instance name, so registration order has to be restored here. Order
    // numbers are unique, which makes the result deterministic.
    std::sort(result.begin(), result.end(),
              [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.order < b.order; });
    return result;
}

void FilterRegistry::SetCategoryRefresher(const CLSID& category, std::function<void()> refresher) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refreshers[category] = std::move(refresher);
}

void FilterRegistry::RefreshCategory(const CLSID& category) const {
    std::function<void()> refresher;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_refreshers.find(category);
        if (it == m_refreshers.end()) return;
        // Copied so that the function stays alive if another thread replaces the refresher during
        // the call. The mutex is not recursive, so calling it under the lock would deadlock once
        // it registers a filter.
        refresher = it->second;
    }
    // Runs unlocked: it registers and unregisters filters.
    if (refresher) refresher();
}

std::vector<RegisteredFilter> FilterRegistry::Match(const MatchCriteria& criteria) const {
    std::vector<RegisteredFilter> result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_filters) {
            // Plain names, not a structured binding: older clang cannot capture those.
            const auto& key = entry.first;
            const RegisteredFilter& filter = entry.second;
            auto category = m_categories.find(key.category);
            // This tests the category's merit; the filter's own merit is held only against the
            // caller's minimum in FilterMatches.
            if (category == m_categories.end() || category->second.merit <= MERIT_DO_NOT_USE) continue;
            if (!FilterMatches(filter, criteria)) continue;
            // A filter registered in several categories is answered once, by its entry of highest
            // merit: with merits 5 and 8 the entry with 8 replaces the other, including its order
            // number. On equal merit the entry met first in key order stays.
            auto same = std::find_if(result.begin(), result.end(),
                                     [&](const RegisteredFilter& r) { return r.clsid == filter.clsid; });
            if (same == result.end()) {
                result.push_back(filter);
            } else if (filter.registration.merit > same->registration.merit) {
                *same = filter;
            }
        }
    }
    std::sort(result.begin(), result.end(), [](const RegisteredFilter& a, const RegisteredFilter& b) {
        if (a.registration.merit != b.registration.merit) return a.registration.merit > b.registration.merit;
        return a.order < b.order;
    });
    return result;
}

} // namespace vek::dshow
