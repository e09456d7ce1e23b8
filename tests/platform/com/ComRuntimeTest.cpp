/*
 * Tests COM initialisation per thread, the process-wide table of registered classes, and the task
 * memory functions. Classes are registered either as creation functions, as ready class objects or
 * as template rows, and each registration yields a cookie that later revokes it. The table
 * outlives a single test, so each test revokes what it registered before its locals go away.
 * Initialisation is tested on fresh threads, because its count belongs to the thread.
 */
#include "platform/com/ComRuntime.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "tests/platform/com/TestObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using vek::ComPtr;
using vek::com::test::CLSID_Tracked;
using vek::com::test::OnNewThread;
using vek::com::test::Tracked;

namespace {

HRESULT MakeTracked(int* destroyed, REFIID riid, void** ppv) {
    // The local pointer keeps the object alive during the query. On success the count goes from 1
    // to 2 and back to 1 on return; on failure it falls from 1 to 0 and the object is deleted.
    ComPtr<Tracked> object(new Tracked(destroyed));
    return object->QueryInterface(riid, ppv);
}

// {5D1C0B2A-3E4F-4A5B-9C6D-7E8F9A0B1C2D}
VEK_GUID(CLSID_TableTest, 0x5D1C0B2A, 0x3E4F, 0x4A5B, 0x9C, 0x6D, 0x7E, 0x8F, 0x9A, 0x0B, 0x1C, 0x2D);

TEST(ComInitialize, CountsPerThreadAndRefusesAModeChange) {
    OnNewThread([] {
        EXPECT_FALSE(vek::com::IsComInitialized());
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // S_FALSE is a success that counts, so this thread now needs two CoUninitialize calls.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        EXPECT_EQ(OleInitialize(nullptr), S_OK); // the thread's first OLE initialisation
        EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
        OleUninitialize();
        OleUninitialize();
        // The OLE calls are already balanced, so this undoes the second CoInitialize call and the
        // first still holds.
        CoUninitialize();
        EXPECT_TRUE(vek::com::IsComInitialized());
        CoUninitialize();
        EXPECT_FALSE(vek::com::IsComInitialized());
        CoUninitialize(); // one too many: ignored

        // The refused call did not count: the thread is free to choose again.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // OLE needs a single-threaded apartment, which the multithreaded choice just made rules
        // out.
        EXPECT_EQ(OleInitialize(nullptr), RPC_E_CHANGED_MODE);
        CoUninitialize();
        // The parameter is reserved and must be null.
        EXPECT_EQ(CoInitialize(reinterpret_cast<void*>(1)), E_INVALIDARG);
    });
    // Each thread has its own count.
    OnNewThread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); });
    // S_OK and not S_FALSE, since the previous thread's initialisation does not carry over.
    OnNewThread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); });
}

TEST(ComInitialize, UninitialisedThreadsUseTheProcessApartment) {
    DWORD cookie = 0;
    ASSERT_EQ(vek::com::RegisterClass(
                  CLSID_TableTest,
                  [](IUnknown*, REFIID riid, void** ppv) { return MakeTracked(nullptr, riid, ppv); },
                  &cookie),
              S_OK);
    // A pool thread creates objects without initialising COM first.
    OnNewThread([] {
        ComPtr<IPersist> object;
        EXPECT_EQ(CoCreateInstance(CLSID_TableTest, nullptr, CLSCTX_ALL, IID_IPersist,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        // A Tracked is enough as class object here, because it is only registered and revoked and
        // never asked to create anything.
        ComPtr<IUnknown> classObject(static_cast<IPersist*>(new Tracked));
        DWORD reg = 0;
        EXPECT_EQ(CoRegisterClassObject(CLSID_TableTest, classObject, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &reg),
                  S_OK);
        EXPECT_EQ(CoRevokeClassObject(reg), S_OK);
        // Creating and registering must not initialise the thread as a side effect.
        EXPECT_FALSE(vek::com::IsComInitialized());
    });
    EXPECT_EQ(vek::com::RevokeClass(cookie), S_OK);
}

class ClassTable : public ::testing::Test {
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ClassTable, CreatesRegisteredClassesAndReportsTheRest) {
    int destroyed = 0;
    DWORD cookie = 0;
    // The creator holds a reference to the local destroyed, so the registration has to be revoked
    // before this test returns.
    ASSERT_EQ(vek::com::RegisterClass(
                  CLSID_TableTest,
                  [&destroyed](IUnknown* outer, REFIID riid, void** ppv) {
                      if (outer) return CLASS_E_NOAGGREGATION;
                      return MakeTracked(&destroyed, riid, ppv);
                  },
                  &cookie),
              S_OK);

    ComPtr<IPersist> persist;
    ASSERT_EQ(CoCreateInstance(CLSID_TableTest, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                               reinterpret_cast<void**>(&persist)),
              S_OK);
    CLSID clsid{};
    persist->GetClassID(&clsid);
    // The object names its own class, which need not be the CLSID it was registered under.
    EXPECT_EQ(clsid, CLSID_Tracked);

    struct Case {
        const char* name;
        GUID clsid;
        bool outer;
        DWORD context;
        GUID iid;
        HRESULT expected;
    };
    // A class registered by function counts as in-process, so a request for CLSCTX_LOCAL_SERVER
    // alone does not find it.
    const Case cases[] = {
        {"not registered", CLSID_NULL, false, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"aggregation refused", CLSID_TableTest, true, CLSCTX_ALL, IID_IUnknown, CLASS_E_NOAGGREGATION},
        {"interface not offered", CLSID_TableTest, false, CLSCTX_ALL, IID_IClassFactory, E_NOINTERFACE},
        {"in-process class asked out of process", CLSID_TableTest, false, CLSCTX_LOCAL_SERVER, IID_IUnknown,
         REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = reinterpret_cast<void*>(1);
        // persist serves merely as some non-null outer; the creator refuses it without calling it.
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer ? persist.Get() : nullptr, c.context, c.iid, &out),
                  c.expected);
        EXPECT_EQ(out, nullptr);
    }
    // The null pointer has to be refused before the creator runs. Otherwise a third object would
    // be made and destroyed, and the count below would be 3.
    EXPECT_EQ(CoCreateInstance(CLSID_TableTest, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);

    persist.Reset();
    EXPECT_EQ(destroyed, 2); // the one made, and the one whose interface was not offered
    EXPECT_EQ(vek::com::RevokeClass(cookie), S_OK);
    EXPECT_EQ(vek::com::RevokeClass(cookie), CO_E_OBJNOTREG);
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TableTest, nullptr, CLSCTX_ALL, IID_IUnknown, &out),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ClassTable, NewestRegistrationWinsUntilRevoked) {
    int first = 0, second = 0;
    auto counting = [](int* counter) {
        // Captures the pointer by value, so each registration increments its own counter and needs
        // nothing from the enclosing lambda afterwards.
        return [counter](IUnknown*, REFIID riid, void** ppv) {
            ++*counter;
            return MakeTracked(nullptr, riid, ppv);
        };
    };
    DWORD a = 0, b = 0;
    ASSERT_EQ(vek::com::RegisterClass(CLSID_TableTest, counting(&first), &a), S_OK);
    ASSERT_EQ(vek::com::RegisterClass(CLSID_TableTest, counting(&second), &b), S_OK);
    EXPECT_NE(a, b);

    ComPtr<IUnknown> object;
    CoCreateInstance(CLSID_TableTest, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);
    // Removing the newer entry uncovers the older one, so the next creation raises first to 1
    // while the registration under a is still in place.
    vek::com::RevokeClass(b);
    CoCreateInstance(CLSID_TableTest, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
    EXPECT_EQ(first, 1);
    vek::com::RevokeClass(a);
}

TEST_F(ClassTable, RegisteredClassObjectsAndTemplates) {
    // A class object registered the Windows way serves CoGetClassObject as is.
    auto* factoryObject = new Tracked;
    ComPtr<IPersist> factoryHolder(factoryObject);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TableTest, factoryObject, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    ComPtr<IPersist> classObject;
    ASSERT_EQ(CoGetClassObject(CLSID_TableTest, CLSCTX_ALL, nullptr, IID_IPersist,
                               reinterpret_cast<void**>(&classObject)),
              S_OK);
    EXPECT_EQ(classObject.Get(), static_cast<IPersist*>(factoryObject));
    // The registration was made for CLSCTX_LOCAL_SERVER. CLSCTX_ALL includes that bit and found it
    // above, but CLSCTX_INPROC_SERVER alone does not.
    EXPECT_EQ(CoGetClassObject(CLSID_TableTest, CLSCTX_INPROC_SERVER, nullptr, IID_IPersist,
                               reinterpret_cast<void**>(&classObject)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);

    // A base-class template row.
    static const CFactoryTemplate row{
        L"Inner", &CLSID_TableTest,
        [](LPUNKNOWN outer, HRESULT*) -> CUnknown* { return new CUnknown(NAME("Plain"), outer); }, nullptr,
        nullptr};
    ASSERT_EQ(vek::com::RegisterClass(&row, &cookie), S_OK);
    // Taken after the registration, so that only the object created below can change the number.
    const LONG before = CBaseObject::ObjectsActive();
    ComPtr<IUnknown> plain;
    ASSERT_EQ(CoCreateInstance(CLSID_TableTest, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&plain)),
              S_OK);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    plain.Reset();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
    EXPECT_EQ(vek::com::RevokeClass(cookie), S_OK);
}

TEST(TaskMemory, AllocatesResizesAndFrees) {
    // A request for zero bytes still returns a real block, which has to be freed.
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);

    auto* bytes = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(bytes, nullptr);
    // Four bytes take in the terminating zero, which the string comparison after the resize
    // depends on.
    std::memcpy(bytes, "abc", 4);
    // Growing from 4 bytes to 1,048,576 may move the block, so the old pointer is replaced by the
    // result.
    bytes = static_cast<char*>(CoTaskMemRealloc(bytes, 1 << 20));
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes, "abc");
    EXPECT_EQ(CoTaskMemRealloc(bytes, 0), nullptr); // freed
    CoTaskMemFree(nullptr);
}

} // namespace
