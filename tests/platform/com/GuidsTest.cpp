/*
 * Compares the interface identifiers with their published text forms and checks that the
 * type-to-identifier map agrees with them. A wrong digit would make QueryInterface miss an
 * interface without any compile error.
 */
#include "platform/com/Automation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Streams.h"

#include <gtest/gtest.h>

namespace {

TEST(ComGuids, InterfaceIdentifiersHaveTheirWindowsValues) {
    struct Case {
        // Refers to the real constant instead of copying it; the constants outlive the table.
        const GUID& iid;
        const wchar_t* text;
    };
    const Case cases[] = {
        {IID_IUnknown, L"{00000000-0000-0000-C000-000000000046}"},
        {IID_IClassFactory, L"{00000001-0000-0000-C000-000000000046}"},
        {IID_IStream, L"{0000000C-0000-0000-C000-000000000046}"},
        {IID_ISequentialStream, L"{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"},
        {IID_IPersist, L"{0000010C-0000-0000-C000-000000000046}"},
        {IID_IPersistStream, L"{00000109-0000-0000-C000-000000000046}"},
        {IID_IDispatch, L"{00020400-0000-0000-C000-000000000046}"},
        {IID_ITypeInfo, L"{00020401-0000-0000-C000-000000000046}"},
        {IID_IPropertyBag, L"{55272A00-42CB-11CE-8135-00AA004BB851}"},
        {IID_IErrorLog, L"{3127CA40-446E-11CE-8135-00AA004BB851}"},
        {IID_IObjectWithSite, L"{FC4801A3-2BA9-11CF-A229-00AA003D7352}"},
        {IID_IConnectionPointContainer, L"{B196B284-BAB4-101A-B69C-00AA00341D07}"},
        {IID_IEnumConnectionPoints, L"{B196B285-BAB4-101A-B69C-00AA00341D07}"},
        {IID_IConnectionPoint, L"{B196B286-BAB4-101A-B69C-00AA00341D07}"},
        {IID_IEnumConnections, L"{B196B287-BAB4-101A-B69C-00AA00341D07}"},
    };
    // The comparison is exact, so GuidToString must give upper-case digits, leading zeros and the
    // surrounding braces.
    for (const Case& c : cases)
        EXPECT_EQ(GuidToString(c.iid), c.text);
    // The type map agrees with the constants.
    EXPECT_EQ(vek::com::IidOf<IStream>(), IID_IStream);
    // IidOf finds the identifier from the interface type alone, so templates such as ComPtr's As
    // depend on such a mapping being right.
    EXPECT_EQ(vek::com::IidOf<IPropertyBag>(), IID_IPropertyBag);
}

} // namespace
