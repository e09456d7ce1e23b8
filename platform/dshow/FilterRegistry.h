#pragma once
// The filter mapper's store: filter categories and the filters registered in
// them, kept in memory for the process and published in the registry's seed
// layer ("CLSID\{category}\Instance\{instance}" with FriendlyName, CLSID,
// FilterData and any further properties; for each category
// "CLSID\{CLSID_ActiveMovieCategories}\Instance\{category}"). Matching, enumeration by the
// device enumerator and moniker binding all read this store.

#include "platform/dshow/FilterData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vek::dshow {

// How the device moniker of a category names its filters.
enum class MonikerKind {
    Software,     // "@device:sw:{category}\instance"
    ClassManager, // "@device:cm:{category}\instance"
    Dmo,          // "@device:dmo:{clsid}{category}"
};

using FilterProperty = std::variant<std::wstring, DWORD>;

struct RegisteredFilter {
    CLSID clsid = GUID_NULL;
    CLSID category = GUID_NULL;
    std::wstring instance; // the key name under the category; the CLSID text by default
    std::wstring friendlyName;
    FilterRegistration registration;
    std::vector<BYTE> filterData;
    std::map<std::wstring, FilterProperty> properties; // further property-bag values ("DevicePath", ...)
    uint64_t order = 0;                                 // registration order
};

struct FilterCategory {
    CLSID clsid = GUID_NULL;
    DWORD merit = MERIT_DO_NOT_USE;
    std::wstring description;
    MonikerKind kind = MonikerKind::Software;
};

struct MatchCriteria {
    BOOL exactMatch = FALSE;
    DWORD minimumMerit = 0;
    BOOL inputNeeded = FALSE;
    std::vector<FilterPinTypes> inputTypes;
    std::optional<REGPINMEDIUM> inputMedium;
    std::optional<GUID> inputCategory;
    BOOL render = FALSE;
    BOOL outputNeeded = FALSE;
    std::vector<FilterPinTypes> outputTypes;
    std::optional<REGPINMEDIUM> outputMedium;
    std::optional<GUID> outputCategory;
};

class FilterRegistry {
public:
    static FilterRegistry& Get();

    void CreateCategory(const CLSID& category, DWORD merit, const std::wstring& description, MonikerKind kind);
    std::optional<FilterCategory> FindCategory(const CLSID& category) const;

    // Adds or replaces the filter under (category, instance); an empty
    // instance is the CLSID in registry text form. Returns the instance name.
    std::wstring Register(const CLSID& clsid, const std::wstring& name, const CLSID& category,
                          const std::wstring& instance, const FilterRegistration& registration,
                          const std::map<std::wstring, FilterProperty>& properties = {});
    // False when nothing of that filter was registered there. An empty
    // instance removes the filter's entry of that CLSID.
    bool Unregister(const CLSID& category, const std::wstring& instance, const CLSID& clsid);

    std::optional<RegisteredFilter> Find(const CLSID& category, const std::wstring& instance) const;
    // The category's filters in registration order.
    std::vector<RegisteredFilter> InCategory(const CLSID& category) const;
    // A function that brings a category's devices up to date (the sound
    // server's sinks), run before the device enumerator lists the category.
    void SetCategoryRefresher(const CLSID& category, std::function<void()> refresher);
    void RefreshCategory(const CLSID& category) const;

    // Matching filters of the categories whose merit is above
    // MERIT_DO_NOT_USE, by merit (highest first, ties in registration order),
    // each CLSID once.
    std::vector<RegisteredFilter> Match(const MatchCriteria& criteria) const;

private:
    FilterRegistry();
    struct Key {
        CLSID category;
        std::wstring instance; // upper-cased: instance names compare without case
        bool operator<(const Key& other) const;
    };
    void Publish(const RegisteredFilter& filter) const;

    mutable std::mutex m_mutex;
    std::map<CLSID, FilterCategory> m_categories;
    std::map<Key, RegisteredFilter> m_filters;
    std::map<CLSID, std::function<void()>> m_refreshers;
    uint64_t m_nextOrder = 1;
};

// The display name of a registered filter's device moniker.
std::wstring DeviceDisplayName(MonikerKind kind, const CLSID& category, const std::wstring& instance);

} // namespace vek::dshow
