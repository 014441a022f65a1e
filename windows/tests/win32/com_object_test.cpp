// What every COM object of the program shares: IUnknown, IAgileObject and
// IMarshal through the free-threaded marshaler, made when first asked for,
// and the object freed with its last reference.

#include "pavrel/windows/win32/com_object.hpp"

#include <gtest/gtest.h>

#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win::com_object_test {
namespace {

// A plain object of the program's kind: IPersist stands for its interface.
class PlainObject final : public ComObject<IPersist> {
 public:
  PlainObject(MarshalerMaker make_marshaler, bool& freed) : ComObject(make_marshaler), freed_(freed) {}
  ~PlainObject() override { freed_ = true; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {{&IID_IPersist, static_cast<IPersist*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }

 private:
  bool& freed_;
};

HRESULT WINAPI out_of_memory(IUnknown*, IUnknown** made) {
  *made = nullptr;
  return E_OUTOFMEMORY;
}

HRESULT WINAPI nothing_made(IUnknown*, IUnknown** made) {
  *made = nullptr;
  return S_OK;
}

TEST(ComObject, IMarshalThroughTheFreeThreadedMarshalerOrNoneWhenItCantBeMade) {
  init_com();
  struct Case {
    const char* what;
    MarshalerMaker make;
    HRESULT expected;
  } const cases[] = {
      {"the system's marshaler", CoCreateFreeThreadedMarshaler, S_OK},
      {"a marshaler that can't be made", out_of_memory, E_NOINTERFACE},
      {"a maker that answers success without one", nothing_made, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool freed = false;
    auto* object = new PlainObject(c.make, freed);
    for (int ask = 0; ask < 2; ++ask) {
      IUnknown* marshal = reinterpret_cast<IUnknown*>(1);
      EXPECT_EQ(object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), c.expected);
      if (c.expected != S_OK) {
        EXPECT_EQ(marshal, nullptr);
        continue;
      }
      ASSERT_NE(marshal, nullptr);
      IUnknown* identity = nullptr;
      ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
      EXPECT_EQ(identity, static_cast<IUnknown*>(static_cast<IPersist*>(object))) << "aggregated in the object";
      identity->Release();
      marshal->Release();
    }
    // The object's own interfaces answer whatever the marshaler did.
    IUnknown* agile = nullptr;
    EXPECT_EQ(object->QueryInterface(__uuidof(IAgileObject), reinterpret_cast<void**>(&agile)), S_OK);
    ASSERT_NE(agile, nullptr);
    agile->Release();
    EXPECT_EQ(object->AddRef(), 2u) << "nothing else holds it";
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(freed) << "freed with its last reference, the marshaler with it";
  }
}

}  // namespace
}  // namespace pavrel::win::com_object_test
