/*
 * Exercises CUnknown's reference counting, aggregation and destruction, then the class factory
 * that creates such objects from a template table. CInner can stand alone or be aggregated by
 * COuter, and both report their destruction through global counters, because a deleted object can
 * no longer be asked. The factory tests feed small creation functions through CreateThrough, which
 * builds a one-row table and asks its factory for an instance. Objects start with a count of zero,
 * so a test takes the first reference through NonDelegatingQueryInterface before it uses the
 * object. The fixture compares the number of active objects before and after each test, so a leak
 * fails the test even where nothing else looks for it.
 */
#include "platform/com/CUnknown.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using vek::ComPtr;

namespace {

// {3F0A9C21-5B7D-4E61-A2C4-8D9E0F1A2B3C}
VEK_GUID(IID_ICounterInner, 0x3F0A9C21, 0x5B7D, 0x4E61, 0xA2, 0xC4, 0x8D, 0x9E, 0x0F, 0x1A, 0x2B, 0x3C);
// {3F0A9C22-5B7D-4E61-A2C4-8D9E0F1A2B3C}
VEK_GUID(CLSID_CounterInner, 0x3F0A9C22, 0x5B7D, 0x4E61, 0xA2, 0xC4, 0x8D, 0x9E, 0x0F, 0x1A, 0x2B, 0x3C);

// Next has a side effect on purpose: the number it returns shows that the call reached a live
// CInner.
struct ICounterInner : public IUnknown {
    STDMETHOD_(LONG, Next)() = 0;
};

int g_innerDestroyed = 0;
int g_outerDestroyed = 0;

// With a null outer the object is its own owner. With a non-null outer, calls through
// ICounterInner are counted on the outer, while m_cRef counts only the non-delegating references.
class CInner : public CUnknown, public ICounterInner {
public:
    CInner(LPUNKNOWN outer, HRESULT* phr) : CUnknown(NAME("Inner"), outer, phr) {}
    ~CInner() override { ++g_innerDestroyed; }

    // Supplies the IUnknown methods that ICounterInner inherits and forwards them to the owner.
    // This is why AddRef on the counter interface raises the outer's count in the aggregation test
    // and not the inner's.
    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // The cast matters because the ICounterInner part lies at a different address from the
        // CUnknown part. The reference goes through the interface pointer, so it lands on the
        // owner.
        if (riid == IID_ICounterInner) return GetInterface(static_cast<ICounterInner*>(this), ppv);
        // Everything else falls to the base, which answers IID_IUnknown with the non-delegating
        // unknown and refuses interfaces it does not know.
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(LONG) Next() override { return ++m_counter; }
    LONG Refs() const { return m_cRef; }

private:
    LONG m_counter = 0;
};

// Aggregates a CInner and exposes its interface as its own.
class COuter : public CUnknown {
public:
    COuter() : CUnknown(NAME("Outer"), nullptr) {
        // Passing GetOwner() as the outer is what makes the inner delegate. The null result
        // pointer means the constructor has nowhere to report a failure.
        auto* inner = new CInner(GetOwner(), nullptr);
        // The non-delegating query is needed here: a query through ICounterInner would return the
        // outer's own unknown, and the outer would then hold a reference on itself and never reach
        // zero.
        inner->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(m_inner.GetAddressOf()));
        // This plain pointer takes no reference. It stays valid only because m_inner keeps the
        // inner object alive for as long as the outer exists.
        m_innerObject = inner;
    }
    // The body runs before the members are destroyed, so the outer is counted first and the inner
    // goes afterwards, when m_inner drops its reference.
    ~COuter() override { ++g_outerDestroyed; }

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // m_inner is the non-delegating unknown, so the query reaches CInner's own
        // NonDelegatingQueryInterface. The new reference is still counted on the outer.
        if (riid == IID_ICounterInner) return m_inner->QueryInterface(riid, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    LONG Refs() const { return m_cRef; }
    CInner* InnerObject() const { return m_innerObject; }

private:
    ComPtr<IUnknown> m_inner; // the inner object's non-delegating unknown
    CInner* m_innerObject = nullptr;
};

// Touches its own reference count while it is being destroyed.
class CSelfReferencing : public CUnknown {
public:
    explicit CSelfReferencing(int* destroyed) : CUnknown(NAME("Self"), nullptr), m_destroyed(destroyed) {}
    ~CSelfReferencing() override {
        // The destructor runs once the count has reached zero. This pair raises the count and
        // brings it down again, which would start a second delete if the base class treated it as
        // an ordinary last release.
        GetOwner()->AddRef();
        GetOwner()->Release();
        ++*m_destroyed;
    }

private:
    // Belongs to the test and must outlive the object, since the destructor writes through it.
    int* m_destroyed;
};

class CUnknownTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_innerDestroyed = g_outerDestroyed = 0;
        // A baseline is used instead of an expected zero, so objects that were alive before the
        // test do not disturb the check.
        m_objectsBefore = CBaseObject::ObjectsActive();
    }
    // Runs after the test body has returned, when its local ComPtrs have already released what
    // they held.
    void TearDown() override { EXPECT_EQ(CBaseObject::ObjectsActive(), m_objectsBefore); }
    LONG m_objectsBefore = 0;
};

TEST_F(CUnknownTest, StandaloneObjectIsItsOwnAndDeletedOnceAtZero) {
    auto* inner = new CInner(nullptr, nullptr);
    EXPECT_EQ(inner->Refs(), 0);
    EXPECT_EQ(CBaseObject::ObjectsActive(), m_objectsBefore + 1);

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // Without an outer, the owner is the object's own non-delegating unknown, the same pointer
    // that the query for IID_IUnknown returned.
    EXPECT_EQ(inner->GetOwner(), unknown.Get());

    ComPtr<ICounterInner> counter;
    ASSERT_EQ(unknown->QueryInterface(IID_ICounterInner, reinterpret_cast<void**>(&counter)), S_OK);
    // One reference is held by unknown and one by counter.
    EXPECT_EQ(inner->Refs(), 2);
    EXPECT_EQ(counter->Next(), 1);

    // The delegating IUnknown of the interface gives the same identity.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity.Get(), unknown.Get());

    // The count goes from 3 to 2 to 1 here, so the object must survive until counter, the last
    // holder, lets go.
    identity.Reset();
    unknown.Reset();
    EXPECT_EQ(g_innerDestroyed, 0);
    counter.Reset();
    EXPECT_EQ(g_innerDestroyed, 1);
}

TEST_F(CUnknownTest, QueryInterfaceErrors) {
    auto* inner = new CInner(nullptr, nullptr);
    ComPtr<IUnknown> unknown;
    inner->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));

    // A recognisable non-null value, only compared and never dereferenced, so that the null check
    // below proves the failed query cleared it.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(inner->NonDelegatingQueryInterface(IID_ICounterInner, nullptr), E_POINTER);
    // None of the failed queries may leave a reference behind; the single one is held by unknown.
    EXPECT_EQ(inner->Refs(), 1);
}

TEST_F(CUnknownTest, AggregatedInnerDelegatesEverythingToTheOuter) {
    auto* outer = new COuter;
    ComPtr<IUnknown> outerUnknown;
    outer->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerUnknown));
    CInner* inner = outer->InnerObject();
    EXPECT_EQ(inner->GetOwner(), outerUnknown.Get());
    EXPECT_EQ(inner->Refs(), 1); // the outer's one reference on the non-delegating unknown

    ComPtr<ICounterInner> counter;
    ASSERT_EQ(outerUnknown->QueryInterface(IID_ICounterInner, reinterpret_cast<void**>(&counter)), S_OK);
    // Although the query went to the outer, the pointer is the inner's own interface, with no
    // wrapper between them.
    EXPECT_EQ(counter.Get(), static_cast<ICounterInner*>(inner));
    // outerUnknown and counter both count on the outer, while the inner keeps the one reference it
    // had before the query.
    EXPECT_EQ(outer->Refs(), 2);
    EXPECT_EQ(inner->Refs(), 1);

    // Reference counting and identity through the inner's interface go to the outer.
    counter->AddRef();
    EXPECT_EQ(outer->Refs(), 3);
    counter->Release();
    ComPtr<IUnknown> identity;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity.Get(), outerUnknown.Get());
    identity.Reset();

    // counter alone now keeps the outer alive, although it points into the inner.
    outerUnknown.Reset();
    EXPECT_EQ(g_outerDestroyed, 0);
    // This release is forwarded to the outer, whose count falls to zero. Deleting the outer drops
    // m_inner, and that in turn deletes the inner.
    counter.Reset();
    EXPECT_EQ(g_outerDestroyed, 1);
    EXPECT_EQ(g_innerDestroyed, 1);
}

TEST_F(CUnknownTest, ReferencesTakenInTheDestructorDoNotDeleteAgain) {
    int destroyed = 0;
    auto* object = new CSelfReferencing(&destroyed);
    object->NonDelegatingAddRef();
    // The count goes from 0 to 1 and back, so the destructor runs inside this call. After it only
    // the local destroyed may be read, not object.
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
    EXPECT_EQ(destroyed, 1);
}

// ------------------------------------------------------------- class factory

int g_creations = 0;

CUnknown* CALLBACK CreateInner(LPUNKNOWN outer, HRESULT* phr) {
    ++g_creations;
    return new CInner(outer, phr);
}
CUnknown* CALLBACK CreateFailing(LPUNKNOWN outer, HRESULT* phr) {
    *phr = E_ACCESSDENIED;
    // An object is returned together with the failure code, so the factory has to delete it. The
    // fixture's object count would show it if it did not.
    return new CInner(outer, phr);
}
CUnknown* CALLBACK CreateNothing(LPUNKNOWN, HRESULT*) {
    // Leaves the result code untouched, so the factory must turn the missing object into an error
    // by itself.
    return nullptr;
}
CUnknown* CALLBACK CreateThrowing(LPUNKNOWN, HRESULT*) {
    // Exceptions must not leave CreateInstance: this one is expected as E_OUTOFMEMORY, and the
    // runtime_error below as E_FAIL.
    throw std::bad_alloc();
}
CUnknown* CALLBACK CreateThrowingOther(LPUNKNOWN, HRESULT*) {
    throw std::runtime_error("bad");
}

const CFactoryTemplate kTemplates[] = {
    {L"Inner", &CLSID_CounterInner, CreateInner, nullptr, nullptr},
};

HRESULT CreateThrough(LPFNNewCOMObject create, IUnknown* outer, REFIID riid, void** ppv) {
    // Declared before factory so that it is destroyed after it; the row stays valid for the
    // factory's whole life.
    const CFactoryTemplate entry{L"Test", &CLSID_CounterInner, create, nullptr, nullptr};
    ComPtr<IClassFactory> factory;
    HRESULT hr = vek::com::GetClassObjectFromTemplates(&entry, 1, CLSID_CounterInner, IID_IClassFactory,
                                                       reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, riid, ppv);
}

TEST_F(CUnknownTest, TemplateTableHandsOutFactoriesForItsClassesOnly) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(vek::com::GetClassObjectFromTemplates(kTemplates, 1, CLSID_NULL, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(vek::com::GetClassObjectFromTemplates(kTemplates, 1, CLSID_CounterInner, IID_IPersist, &out),
              E_NOINTERFACE);
    EXPECT_EQ(
        vek::com::GetClassObjectFromTemplates(kTemplates, 1, CLSID_CounterInner, IID_IClassFactory, nullptr),
        E_POINTER);

    // IID_IUnknown also gives the factory.
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(vek::com::GetClassObjectFromTemplates(kTemplates, 1, CLSID_CounterInner, IID_IUnknown,
                                                    reinterpret_cast<void**>(&unknown)),
              S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(unknown.As(&factory), S_OK);

    // SetUp does not reset this counter, so it is cleared here to leave out creations made by
    // other tests.
    g_creations = 0;
    ComPtr<ICounterInner> counter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICounterInner, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(g_creations, 1);
    EXPECT_EQ(counter->Next(), 1);
}

TEST_F(CUnknownTest, FactoryCreationResults) {
    struct Case {
        const char* name;
        LPFNNewCOMObject create;
        bool outer;
        GUID iid;
        HRESULT expected;
    };
    // An aggregated creation may only ask for IID_IUnknown, because the outer needs the
    // non-delegating unknown to control the inner's life. Asking for ICounterInner with an outer
    // therefore fails, although CInner offers that interface.
    const Case cases[] = {
        {"plain", CreateInner, false, IID_ICounterInner, S_OK},
        {"aggregated asks IUnknown", CreateInner, true, IID_IUnknown, S_OK},
        {"aggregated asks another interface", CreateInner, true, IID_ICounterInner, E_NOINTERFACE},
        {"unknown interface deletes the object", CreateInner, false, IID_IPersist, E_NOINTERFACE},
        {"creation reports failure", CreateFailing, false, IID_ICounterInner, E_ACCESSDENIED},
        {"no object without a code", CreateNothing, false, IID_ICounterInner, E_OUTOFMEMORY},
        {"out of memory thrown", CreateThrowing, false, IID_ICounterInner, E_OUTOFMEMORY},
        {"other exception", CreateThrowingOther, false, IID_ICounterInner, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* outer = c.outer ? new CInner(nullptr, nullptr) : nullptr;
        ComPtr<IUnknown> outerHolder;
        if (outer) outer->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerHolder));
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CreateThrough(c.create, outerHolder.Get(), c.iid, &out), c.expected);
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(out, nullptr);
            // The cast from void* works for both successful rows, since out holds either an
            // IUnknown or an ICounterInner, which begins with IUnknown. This release drops the
            // only reference and deletes the object.
            static_cast<IUnknown*>(out)->Release();
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
    EXPECT_EQ(CreateThrough(CreateInner, nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(CUnknownTest, ServerUnloadsOnlyWithoutObjectsAndLocks) {
    // The condition covers the whole process, so an object or lock left over from elsewhere would
    // already stop the test here.
    ASSERT_EQ(vek::com::CanUnloadServer(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(vek::com::GetClassObjectFromTemplates(kTemplates, 1, CLSID_CounterInner, IID_IClassFactory,
                                                    reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(vek::com::CanUnloadServer(), S_FALSE); // the factory is an object too
    factory->LockServer(TRUE);
    // Releasing the factory leaves no object behind, so the S_FALSE that follows can come only
    // from the lock.
    factory.Reset();
    EXPECT_EQ(vek::com::CanUnloadServer(), S_FALSE);
    EXPECT_TRUE(CClassFactory::IsLocked());

    ASSERT_EQ(vek::com::GetClassObjectFromTemplates(kTemplates, 1, CLSID_CounterInner, IID_IClassFactory,
                                                    reinterpret_cast<void**>(&factory)),
              S_OK);
    // The lock was taken through an earlier factory and is undone through this new one, which
    // works because the lock count is shared by all factories.
    factory->LockServer(FALSE);
    factory.Reset();
    EXPECT_EQ(vek::com::CanUnloadServer(), S_OK);
}

} // namespace
