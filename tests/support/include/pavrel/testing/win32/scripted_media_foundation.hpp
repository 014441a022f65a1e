#pragma once
// Media Foundation's functions as a test scripts them, for what a real
// system hardly refuses: each sample made is a scripted sample over a real
// one, each memory buffer a scripted buffer of its own memory; the test
// reaches every object made, refuses the making of the one it names, and
// makes any of them fail where it says. Each counts its references, so that
// a test sees everything given back, and a buffer counts its locks, so
// that it sees none left locked. Media types are the system's, but for one
// the test names to refuse an attribute.

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/testing/win32/scripted_com.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/media_foundation.hpp"

namespace pavrel::win::testing {

// A buffer's two-dimensional lock: where it says scan line 0 is, from the
// start of the buffer (outside it when the test says so).
class ScriptedPlanes final : public Scripted<IMF2DBuffer2> {
 public:
  explicit ScriptedPlanes(std::vector<BYTE>& memory) : memory_(&memory) { answer_main(IID_IMF2DBuffer2); }
  HRESULT STDMETHODCALLTYPE Lock2D(BYTE**, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unlock2D() override;
  HRESULT STDMETHODCALLTYPE GetScanline0AndPitch(BYTE**, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsContiguousFormat(WINBOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContiguousLength(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ContiguousCopyTo(BYTE*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ContiguousCopyFrom(const BYTE*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Lock2DSize(MF2DBuffer_LockFlags flags, BYTE** first_line, LONG* pitch, BYTE** start,
                                       DWORD* length) override;
  HRESULT STDMETHODCALLTYPE Copy2DTo(IMF2DBuffer2*) override { return E_NOTIMPL; }

  HRESULT fails = S_OK;
  std::ptrdiff_t first_line = 0;  // from the buffer's start, in bytes
  LONG pitch = 4;
  int locks = 0;  // held now

 private:
  std::vector<BYTE>* memory_;
};

class ScriptedMediaBuffer final : public Scripted<IMFMediaBuffer> {
 public:
  // `two_dimensional`: it also answers IMF2DBuffer2.
  explicit ScriptedMediaBuffer(DWORD capacity, bool two_dimensional = false);
  HRESULT STDMETHODCALLTYPE Lock(BYTE** data, DWORD* capacity, DWORD* length) override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* length) override;
  HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD length) override;
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* capacity) override;

  // Fills the buffer with the bytes, as a transform writes its output.
  void hold(const Bytes& bytes);

  // Lock fails with `lock_fails` once `locks_before_failure` locks were given.
  HRESULT lock_fails = S_OK;
  int locks_before_failure = 0;
  HRESULT set_length_fails = S_OK;
  int locks = 0;       // held now
  int locks_given = 0;  // in all
  std::vector<BYTE> memory;
  DWORD length = 0;
  ScriptedPlanes planes;
};

// Which of a sample's own calls fail; the others go to a real sample.
struct SampleScript {
  HRESULT add_buffer = S_OK;
  HRESULT set_time = S_OK;
  HRESULT set_duration = S_OK;
  HRESULT set_uint32 = S_OK;
  HRESULT contiguous = S_OK;
};

class ScriptedSample final : public Scripted<IMFSample> {
 public:
  ScriptedSample();
  // When nothing but the test holds it any more, it lets its buffers go, as
  // a freed sample does.
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, WINBOOL* result) override;
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, WINBOOL* result) override;
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override;
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override;
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override;
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override;
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override;
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) override;
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override;
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override;
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) override;
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override;
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID iid, LPVOID* object) override;
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override;
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override;
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override;
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override;
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override;
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override;
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override;
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override;
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE LockStore() override;
  HRESULT STDMETHODCALLTYPE UnlockStore() override;
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override;
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override;

  HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) override;
  HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) override;
  HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) override;
  HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) override;
  HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* count) override;
  HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override;
  HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override;
  HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) override;
  HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD index) override;
  HRESULT STDMETHODCALLTYPE RemoveAllBuffers() override;
  HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* length) override;
  HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer* buffer) override;

  SampleScript script;

 private:
  ComPtr<IMFSample> real_;
};

// A media type over a real one that refuses to take one attribute's value
// with SetUINT32, as a type may refuse what it can't hold; every other call
// goes to the real type.
class ScriptedMediaType final : public Scripted<IMFMediaType> {
 public:
  ScriptedMediaType(const GUID& refused_key, HRESULT refusal);

  HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override { return real_->GetItem(key, value); }
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
    return real_->GetItemType(key, type);
  }
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, WINBOOL* result) override {
    return real_->CompareItem(key, value, result);
  }
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, WINBOOL* result) override {
    return real_->Compare(theirs, type, result);
  }
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override { return real_->GetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override { return real_->GetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override { return real_->GetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override { return real_->GetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
    return real_->GetStringLength(key, length);
  }
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) override {
    return real_->GetString(key, value, size, length);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
    return real_->GetAllocatedString(key, value, length);
  }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override { return real_->GetBlobSize(key, size); }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) override {
    return real_->GetBlob(key, buffer, size, written);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
    return real_->GetAllocatedBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID iid, LPVOID* object) override {
    return real_->GetUnknown(key, iid, object);
  }
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override { return real_->SetItem(key, value); }
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return real_->DeleteItem(key); }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return real_->DeleteAllItems(); }
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override;
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override { return real_->SetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override { return real_->SetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override { return real_->SetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override { return real_->SetString(key, value); }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
    return real_->SetBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override { return real_->SetUnknown(key, object); }
  HRESULT STDMETHODCALLTYPE LockStore() override { return real_->LockStore(); }
  HRESULT STDMETHODCALLTYPE UnlockStore() override { return real_->UnlockStore(); }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override { return real_->GetCount(count); }
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
    return real_->GetItemByIndex(index, key, value);
  }
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override {
    return real_->CopyAllItems(destination);
  }

  HRESULT STDMETHODCALLTYPE GetMajorType(GUID* major) override { return real_->GetMajorType(major); }
  HRESULT STDMETHODCALLTYPE IsCompressedFormat(WINBOOL* compressed) override {
    return real_->IsCompressedFormat(compressed);
  }
  HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* theirs, DWORD* flags) override {
    return real_->IsEqual(theirs, flags);
  }
  HRESULT STDMETHODCALLTYPE GetRepresentation(GUID guid, LPVOID* representation) override {
    return real_->GetRepresentation(guid, representation);
  }
  HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID guid, LPVOID representation) override {
    return real_->FreeRepresentation(guid, representation);
  }

 private:
  ComPtr<IMFMediaType> real_;
  GUID refused_key_;
  HRESULT refusal_;
};

// The making of the named object (from 1) fails with the code; 0: none does.
struct Refusal {
  int at = 0;
  HRESULT code = E_OUTOFMEMORY;
};

// The media type numbered `at` (from 1) refuses the attribute `key` with
// the code (a ScriptedMediaType); 0: none does.
struct AttributeRefusal {
  int at = 0;
  GUID key = GUID_NULL;
  HRESULT code = E_FAIL;
};

struct ScriptedMediaFoundation {
  ScriptedMediaFoundation() = default;
  ScriptedMediaFoundation(const ScriptedMediaFoundation&) = delete;
  ScriptedMediaFoundation& operator=(const ScriptedMediaFoundation&) = delete;

  // The functions over these objects; media types are the system's.
  MediaFoundationCalls calls();
  // The objects made that something but the test still holds or keeps
  // locked, by name ("sample 2", "buffer 1 locked").
  [[nodiscard]] std::vector<std::string> still_held() const;

  HRESULT startup_fails = S_OK;
  int startups = 0;
  Refusal media_type_refused, sample_refused, buffer_refused;
  AttributeRefusal attribute_refused;
  // Scripts for the sample or buffer numbered (from 1) as it is made.
  std::function<void(int number, ScriptedSample&)> script_sample;
  std::function<void(int number, ScriptedMediaBuffer&)> script_buffer;
  int media_types = 0, sample_calls = 0, buffer_calls = 0;
  std::deque<std::unique_ptr<ScriptedSample>> samples;
  std::deque<std::unique_ptr<ScriptedMediaBuffer>> buffers;
  std::deque<std::unique_ptr<ScriptedMediaType>> refusing_types;  // made for `attribute_refused`
};

}  // namespace pavrel::win::testing
