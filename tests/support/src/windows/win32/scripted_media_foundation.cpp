#include "pavrel/testing/win32/scripted_media_foundation.hpp"

#include <mferror.h>

#include <algorithm>
#include <cstdint>

namespace pavrel::win::testing {

HRESULT ScriptedPlanes::Unlock2D() {
  if (locks == 0) return MF_E_INVALIDREQUEST;
  --locks;
  return S_OK;
}

HRESULT ScriptedPlanes::Lock2DSize(MF2DBuffer_LockFlags, BYTE** first, LONG* given_pitch, BYTE** start,
                                   DWORD* length) {
  *first = nullptr;
  *start = nullptr;
  *length = 0;
  if (FAILED(fails)) return fails;
  ++locks;
  const auto begin = reinterpret_cast<std::uintptr_t>(memory_->data());
  // Where the buffer says its first line is, even outside it: the caller is
  // to check.
  *first = reinterpret_cast<BYTE*>(begin + static_cast<std::uintptr_t>(first_line));
  *given_pitch = pitch;
  *start = memory_->data();
  *length = static_cast<DWORD>(memory_->size());
  return S_OK;
}

ScriptedMediaBuffer::ScriptedMediaBuffer(DWORD capacity, bool two_dimensional)
    : memory(std::max<DWORD>(capacity, 1)), planes(memory) {
  answer_main(IID_IMFMediaBuffer);
  if (two_dimensional) answer(IID_IMF2DBuffer2, planes.unknown());
}

HRESULT ScriptedMediaBuffer::Lock(BYTE** data, DWORD* capacity, DWORD* current) {
  *data = nullptr;
  if (FAILED(lock_fails) && locks_given >= locks_before_failure) return lock_fails;
  ++locks;
  ++locks_given;
  *data = memory.data();
  if (capacity != nullptr) *capacity = static_cast<DWORD>(memory.size());
  if (current != nullptr) *current = length;
  return S_OK;
}

HRESULT ScriptedMediaBuffer::Unlock() {
  if (locks == 0) return MF_E_INVALIDREQUEST;
  --locks;
  return S_OK;
}

HRESULT ScriptedMediaBuffer::GetCurrentLength(DWORD* current) {
  *current = length;
  return S_OK;
}

HRESULT ScriptedMediaBuffer::SetCurrentLength(DWORD wanted) {
  if (FAILED(set_length_fails)) return set_length_fails;
  if (wanted > memory.size()) return E_INVALIDARG;
  length = wanted;
  return S_OK;
}

HRESULT ScriptedMediaBuffer::GetMaxLength(DWORD* capacity) {
  *capacity = static_cast<DWORD>(memory.size());
  return S_OK;
}

void ScriptedMediaBuffer::hold(const Bytes& bytes) {
  memory.assign(bytes.begin(), bytes.end());
  if (memory.empty()) memory.push_back(0);
  length = static_cast<DWORD>(bytes.size());
}

ScriptedSample::ScriptedSample() {
  answer_main(IID_IMFSample);
  answer(IID_IMFAttributes, unknown());
  MFCreateSample(real_.out());
}

ULONG ScriptedSample::Release() {
  const ULONG left = Scripted::Release();
  if (left == 1 && real_) real_->RemoveAllBuffers();
  return left;
}

HRESULT ScriptedSample::GetItem(REFGUID key, PROPVARIANT* value) { return real_->GetItem(key, value); }
HRESULT ScriptedSample::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) { return real_->GetItemType(key, type); }
HRESULT ScriptedSample::CompareItem(REFGUID key, REFPROPVARIANT value, WINBOOL* result) {
  return real_->CompareItem(key, value, result);
}
HRESULT ScriptedSample::Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, WINBOOL* result) {
  return real_->Compare(theirs, type, result);
}
HRESULT ScriptedSample::GetUINT32(REFGUID key, UINT32* value) { return real_->GetUINT32(key, value); }
HRESULT ScriptedSample::GetUINT64(REFGUID key, UINT64* value) { return real_->GetUINT64(key, value); }
HRESULT ScriptedSample::GetDouble(REFGUID key, double* value) { return real_->GetDouble(key, value); }
HRESULT ScriptedSample::GetGUID(REFGUID key, GUID* value) { return real_->GetGUID(key, value); }
HRESULT ScriptedSample::GetStringLength(REFGUID key, UINT32* length) { return real_->GetStringLength(key, length); }
HRESULT ScriptedSample::GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) {
  return real_->GetString(key, value, size, length);
}
HRESULT ScriptedSample::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) {
  return real_->GetAllocatedString(key, value, length);
}
HRESULT ScriptedSample::GetBlobSize(REFGUID key, UINT32* size) { return real_->GetBlobSize(key, size); }
HRESULT ScriptedSample::GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) {
  return real_->GetBlob(key, buffer, size, written);
}
HRESULT ScriptedSample::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) {
  return real_->GetAllocatedBlob(key, buffer, size);
}
HRESULT ScriptedSample::GetUnknown(REFGUID key, REFIID iid, LPVOID* object) {
  return real_->GetUnknown(key, iid, object);
}
HRESULT ScriptedSample::SetItem(REFGUID key, REFPROPVARIANT value) { return real_->SetItem(key, value); }
HRESULT ScriptedSample::DeleteItem(REFGUID key) { return real_->DeleteItem(key); }
HRESULT ScriptedSample::DeleteAllItems() { return real_->DeleteAllItems(); }
HRESULT ScriptedSample::SetUINT32(REFGUID key, UINT32 value) {
  if (FAILED(script.set_uint32)) return script.set_uint32;
  return real_->SetUINT32(key, value);
}
HRESULT ScriptedSample::SetUINT64(REFGUID key, UINT64 value) { return real_->SetUINT64(key, value); }
HRESULT ScriptedSample::SetDouble(REFGUID key, double value) { return real_->SetDouble(key, value); }
HRESULT ScriptedSample::SetGUID(REFGUID key, REFGUID value) { return real_->SetGUID(key, value); }
HRESULT ScriptedSample::SetString(REFGUID key, LPCWSTR value) { return real_->SetString(key, value); }
HRESULT ScriptedSample::SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) {
  return real_->SetBlob(key, buffer, size);
}
HRESULT ScriptedSample::SetUnknown(REFGUID key, IUnknown* object) { return real_->SetUnknown(key, object); }
HRESULT ScriptedSample::LockStore() { return real_->LockStore(); }
HRESULT ScriptedSample::UnlockStore() { return real_->UnlockStore(); }
HRESULT ScriptedSample::GetCount(UINT32* count) { return real_->GetCount(count); }
HRESULT ScriptedSample::GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) {
  return real_->GetItemByIndex(index, key, value);
}
HRESULT ScriptedSample::CopyAllItems(IMFAttributes* destination) { return real_->CopyAllItems(destination); }

HRESULT ScriptedSample::GetSampleFlags(DWORD* flags) { return real_->GetSampleFlags(flags); }
HRESULT ScriptedSample::SetSampleFlags(DWORD flags) { return real_->SetSampleFlags(flags); }
HRESULT ScriptedSample::GetSampleTime(LONGLONG* time) { return real_->GetSampleTime(time); }
HRESULT ScriptedSample::SetSampleTime(LONGLONG time) {
  if (FAILED(script.set_time)) return script.set_time;
  return real_->SetSampleTime(time);
}
HRESULT ScriptedSample::GetSampleDuration(LONGLONG* duration) { return real_->GetSampleDuration(duration); }
HRESULT ScriptedSample::SetSampleDuration(LONGLONG duration) {
  if (FAILED(script.set_duration)) return script.set_duration;
  return real_->SetSampleDuration(duration);
}
HRESULT ScriptedSample::GetBufferCount(DWORD* count) { return real_->GetBufferCount(count); }
HRESULT ScriptedSample::GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) {
  return real_->GetBufferByIndex(index, buffer);
}
HRESULT ScriptedSample::ConvertToContiguousBuffer(IMFMediaBuffer** buffer) {
  *buffer = nullptr;
  if (FAILED(script.contiguous)) return script.contiguous;
  return real_->ConvertToContiguousBuffer(buffer);
}
HRESULT ScriptedSample::AddBuffer(IMFMediaBuffer* buffer) {
  if (FAILED(script.add_buffer)) return script.add_buffer;
  return real_->AddBuffer(buffer);
}
HRESULT ScriptedSample::RemoveBufferByIndex(DWORD index) { return real_->RemoveBufferByIndex(index); }
HRESULT ScriptedSample::RemoveAllBuffers() { return real_->RemoveAllBuffers(); }
HRESULT ScriptedSample::GetTotalLength(DWORD* length) { return real_->GetTotalLength(length); }
HRESULT ScriptedSample::CopyToBuffer(IMFMediaBuffer* buffer) { return real_->CopyToBuffer(buffer); }

ScriptedMediaType::ScriptedMediaType(const GUID& refused_key, HRESULT refusal)
    : refused_key_(refused_key), refusal_(refusal) {
  answer_main(IID_IMFMediaType);
  answer(IID_IMFAttributes, unknown());
  MFCreateMediaType(real_.out());
}

HRESULT ScriptedMediaType::SetUINT32(REFGUID key, UINT32 value) {
  if (IsEqualGUID(key, refused_key_)) return refusal_;
  return real_->SetUINT32(key, value);
}

MediaFoundationCalls ScriptedMediaFoundation::calls() {
  MediaFoundationCalls made = system_media_foundation_calls();
  made.startup = [this]() -> HRESULT {
    ++startups;
    return startup_fails;
  };
  made.create_media_type = [this](IMFMediaType** type) -> HRESULT {
    *type = nullptr;
    if (++media_types == media_type_refused.at) return media_type_refused.code;
    if (media_types == attribute_refused.at) {
      refusing_types.push_back(std::make_unique<ScriptedMediaType>(attribute_refused.key, attribute_refused.code));
      refusing_types.back()->AddRef();
      *type = refusing_types.back().get();
      return S_OK;
    }
    return MFCreateMediaType(type);
  };
  made.create_sample = [this](IMFSample** sample) -> HRESULT {
    *sample = nullptr;
    const int number = ++sample_calls;
    if (number == sample_refused.at) return sample_refused.code;
    samples.push_back(std::make_unique<ScriptedSample>());
    ScriptedSample& made_sample = *samples.back();
    if (script_sample) script_sample(number, made_sample);
    made_sample.AddRef();
    *sample = &made_sample;
    return S_OK;
  };
  made.create_memory_buffer = [this](DWORD capacity, IMFMediaBuffer** buffer) -> HRESULT {
    *buffer = nullptr;
    const int number = ++buffer_calls;
    if (number == buffer_refused.at) return buffer_refused.code;
    buffers.push_back(std::make_unique<ScriptedMediaBuffer>(capacity));
    ScriptedMediaBuffer& made_buffer = *buffers.back();
    if (script_buffer) script_buffer(number, made_buffer);
    made_buffer.AddRef();
    *buffer = &made_buffer;
    return S_OK;
  };
  return made;
}

std::vector<std::string> ScriptedMediaFoundation::still_held() const {
  std::vector<std::string> held;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i]->references() != 1) held.push_back("sample " + std::to_string(i + 1));
  }
  for (std::size_t i = 0; i < refusing_types.size(); ++i) {
    if (refusing_types[i]->references() != 1) held.push_back("media type " + std::to_string(i + 1));
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const ScriptedMediaBuffer& buffer = *buffers[i];
    const std::string name = "buffer " + std::to_string(i + 1);
    if (buffer.references() != 1) held.push_back(name);
    if (buffer.locks != 0 || buffer.planes.locks != 0) held.push_back(name + " locked");
  }
  return held;
}

}  // namespace pavrel::win::testing
