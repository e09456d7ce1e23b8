/*
 * Checks that ComPtr keeps reference counts balanced through copies, moves, raw pointer hand-over,
 * interface queries and use in containers. Tracked objects report their count through Refs and add
 * to a caller's counter when destroyed. They start at zero references, so the first ComPtr built
 * from one brings it to 1.
 */
#include "platform/com/ComPtr.h"

#include "tests/platform/com/TestObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using vek::ComPtr;
using vek::ComQIPtr;
using vek::com::test::Tracked;

TEST(ComPtr, CopiesAddAndDestructionReleasesExactlyOnce) {
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    {
        ComPtr<IPersist> a(object);
        EXPECT_EQ(object->Refs(), 1);
        {
            ComPtr<IPersist> b = a;
            ComPtr<IPersist> c;
            c = b;
            // a, b and c hold one reference each. The move below passes c's reference to d, so the
            // count stays at 3.
            EXPECT_EQ(object->Refs(), 3);
            ComPtr<IPersist> d = std::move(c);
            EXPECT_FALSE(c);
            EXPECT_EQ(object->Refs(), 3);
            a = a; // self-assignment keeps the reference
            EXPECT_EQ(object->Refs(), 3);
        }
        EXPECT_EQ(object->Refs(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ComPtr, AttachDetachAndAddressOf) {
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    object->AddRef(); // the reference Attach takes over

    ComPtr<IPersist> holder;
    holder.Attach(object);
    EXPECT_EQ(object->Refs(), 1);

    IPersist* raw = holder.Detach();
    EXPECT_FALSE(holder);
    EXPECT_EQ(object->Refs(), 1);
    // Detach gave up the pointer without releasing it, so Attach takes the same reference back and
    // the count remains 1.
    holder.Attach(raw);

    // Taking the address for an out parameter releases the old reference.
    IPersist** slot = &holder;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(*slot, nullptr);
    *slot = new Tracked(&destroyed);
    (*slot)->AddRef();
    // slot points into holder, so the object written through it now belongs to holder. Its
    // reference had to be added by hand because a raw write does not count.
    EXPECT_TRUE(holder);
    holder.Reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(ComPtr, QueryInterfaceHelpersAndIdentity) {
    ComPtr<IPersist> persist(new Tracked);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(persist.As(&unknown), S_OK);
    EXPECT_TRUE(persist.IsEqualObject(unknown));

    ComPtr<IClassFactory> factory;
    EXPECT_EQ(persist.As(&factory), E_NOINTERFACE);
    EXPECT_FALSE(factory);

    IPersist* copy = nullptr;
    ASSERT_EQ(persist.CopyTo(&copy), S_OK);
    // persist, unknown and copy hold one reference each; the failed query for IClassFactory added
    // none.
    EXPECT_EQ(static_cast<Tracked*>(copy)->Refs(), 3);
    copy->Release();

    ComQIPtr<IPersist> fromUnknown(unknown.Get());
    EXPECT_EQ(fromUnknown, persist);
    ComQIPtr<IClassFactory> none(unknown.Get());
    EXPECT_FALSE(none);

    ComPtr<IPersist> other(new Tracked);
    EXPECT_FALSE(persist.IsEqualObject(other));
    EXPECT_NE(persist, other);
    EXPECT_TRUE(persist != nullptr);
}

TEST(ComPtr, WorksAsContainerElementAndKey) {
    int destroyed = 0;
    {
        std::vector<ComPtr<IPersist>> list;
        std::map<ComPtr<IPersist>, int> keyed;
        for (int i = 0; i < 10; ++i) {
            ComPtr<IPersist> p(new Tracked(&destroyed));
            list.push_back(p);
            keyed[p] = i;
        }
        EXPECT_EQ(keyed.size(), 10u);
        // One reference is the vector's and one the map key's; p released its own at the end of
        // each round.
        EXPECT_EQ(static_cast<Tracked*>(list[3].Get())->Refs(), 2);
    }
    EXPECT_EQ(destroyed, 10);
}
