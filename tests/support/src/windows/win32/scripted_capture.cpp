#include "pavrel/testing/win32/scripted_capture.hpp"

namespace pavrel::win::testing {

namespace {

// A scripted failure: the description it leaves, when one is given.
HRESULT failing(HRESULT fails, const std::wstring& description) {
  if (FAILED(fails) && !description.empty()) leave_error_description(description);
  return fails;
}

}  // namespace

HRESULT ScriptedClosable::Close() {
  log_->push_back(name_ + " closed");
  return failing(fails, description);
}

HRESULT ScriptedTextureAccess::GetInterface(REFIID iid, void** object) {
  *object = nullptr;
  if (FAILED(fails)) return fails;
  if (!texture) return E_FAIL;
  return texture->QueryInterface(iid, object);
}

ScriptedFrame::ScriptedFrame(CaptureLog& log, FrameScript script, ComPtr<ID3D11Texture2D> texture)
    : script(script), log_(&log) {
  answer_main(kIidCaptureFrame);
  if (!script.offers_texture) surface.refuse(kIidDxgiInterfaceAccess);
  surface.access.fails = script.texture_fails;
  surface.access.texture = std::move(texture);
}

HRESULT ScriptedFrame::get_Surface(WinRtSurface** given) {
  *given = nullptr;
  if (FAILED(script.surface_fails)) return script.surface_fails;
  surface.AddRef();
  *given = &surface;
  return S_OK;
}

HRESULT ScriptedFrame::get_SystemRelativeTime(WinRtTimeSpan* time) {
  time->Duration = 0;
  return S_OK;
}

HRESULT ScriptedFrame::get_ContentSize(SizeInt32* size) {
  if (FAILED(script.content_fails)) return script.content_fails;
  *size = script.content;
  return S_OK;
}

ScriptedSession::ScriptedSession(CaptureLog& log)
    : cursor(log), border(log), closable(log, "session"), log_(&log) {
  answer_main(kIidCaptureSession);
  answer(kIidCaptureSession2, cursor.unknown());
  answer(kIidCaptureSession3, border.unknown());
  answer(kIidClosable, closable.unknown());
}

HRESULT ScriptedSession::StartCapture() {
  log_->push_back("start");
  return start_fails;
}

HRESULT ScriptedSession::Cursor::put_IsCursorCaptureEnabled(boolean value) {
  log_->push_back(value ? "cursor on" : "cursor off");
  return failing(fails, description);
}

HRESULT ScriptedSession::Border::put_IsBorderRequired(boolean value) {
  log_->push_back(value ? "border on" : "border off");
  return failing(fails, description);
}

ScriptedFramePool::ScriptedFramePool(CaptureLog& log) : session(log), closable(log, "pool"), log_(&log) {
  answer_main(kIidFramePool);
  answer(kIidClosable, closable.unknown());
}

HRESULT ScriptedFramePool::Recreate(WinRtDevice*, INT32, INT32, SizeInt32 size) {
  recreated.push_back(size);
  return recreate_fails;
}

HRESULT ScriptedFramePool::TryGetNextFrame(CaptureFrame** frame) {
  *frame = nullptr;
  if (FAILED(take_fails)) {
    if (!take_description.empty()) leave_restricted_error(take_fails, L"", take_description);
    return take_fails;
  }
  if (queue.empty()) return S_OK;
  ScriptedFrame* next = queue.front();
  queue.pop_front();
  log_->push_back("took " + std::to_string(next->script.id));
  next->AddRef();
  *frame = next;
  return S_OK;
}

HRESULT ScriptedFramePool::CreateCaptureSession(CaptureItem*, CaptureSession** made) {
  *made = nullptr;
  if (FAILED(session_fails)) return session_fails;
  session.AddRef();
  *made = &session;
  return S_OK;
}

HRESULT ScriptedPoolFactory::CreateFreeThreaded(WinRtDevice* asked_device, INT32 asked_format, INT32 asked_buffers,
                                                SizeInt32 asked_size, CaptureFramePool** made) {
  *made = nullptr;
  device = asked_device;
  format = asked_format;
  buffers = asked_buffers;
  size = asked_size;
  if (FAILED(fails)) return fails;
  pool_->AddRef();
  *made = pool_;
  return S_OK;
}

HRESULT ScriptedItem::get_Size(SizeInt32* given) {
  if (FAILED(size_fails)) return size_fails;
  *given = size;
  return S_OK;
}

HRESULT ScriptedItem::add_Closed(CaptureClosedDelegate* given, EventRegistrationToken* token) {
  if (FAILED(closed_fails)) return closed_fails;
  given->AddRef();
  handler = ComPtr<CaptureClosedDelegate>(given);
  token->value = 42;
  log_->push_back("handler added");
  return S_OK;
}

HRESULT ScriptedItem::remove_Closed(EventRegistrationToken token) {
  handler.reset();
  if (FAILED(remove_fails)) {
    log_->push_back("handler removal refused");
    return failing(remove_fails, remove_description);
  }
  log_->push_back(token.value == 42 ? "handler removed" : "another handler removed");
  return S_OK;
}

void ScriptedItem::close_window() {
  if (handler) handler->Invoke(nullptr, nullptr);
}

HRESULT ScriptedItemFactory::CreateForWindow(HWND asked, REFIID iid, void** made) {
  *made = nullptr;
  window = asked;
  if (FAILED(fails)) {
    if (restricted) {
      leave_restricted_error(restricted_for.value_or(fails), L"", description);
    } else if (!description.empty()) {
      leave_error_description(description);
    }
    return fails;
  }
  return item_->QueryInterface(iid, made);
}

HRESULT ScriptedD3DDevice::CreateBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateTexture1D(const D3D11_TEXTURE1D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                           ID3D11Texture1D**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                           ID3D11Texture2D**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateTexture3D(const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                           ID3D11Texture3D**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateShaderResourceView(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                                    ID3D11ShaderResourceView**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateUnorderedAccessView(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC*,
                                                     ID3D11UnorderedAccessView**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                                  ID3D11RenderTargetView**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                                  ID3D11DepthStencilView**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                                             ID3D11InputLayout**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateVertexShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11VertexShader**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11GeometryShader**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateGeometryShaderWithStreamOutput(const void*, SIZE_T, const D3D11_SO_DECLARATION_ENTRY*,
                                                                UINT, const UINT*, UINT, UINT, ID3D11ClassLinkage*,
                                                                ID3D11GeometryShader**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreatePixelShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11PixelShader**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateHullShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11HullShader**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateDomainShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11DomainShader**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateComputeShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11ComputeShader**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateClassLinkage(ID3D11ClassLinkage**) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState**) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*, ID3D11DepthStencilState**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState**) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::CreateQuery(const D3D11_QUERY_DESC*, ID3D11Query**) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::CreatePredicate(const D3D11_QUERY_DESC*, ID3D11Predicate**) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::CreateCounter(const D3D11_COUNTER_DESC*, ID3D11Counter**) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::CreateDeferredContext(UINT, ID3D11DeviceContext**) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::OpenSharedResource(HANDLE, REFIID, void**) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::CheckFormatSupport(DXGI_FORMAT, UINT*) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::CheckMultisampleQualityLevels(DXGI_FORMAT, UINT, UINT*) { return E_NOTIMPL; }
void ScriptedD3DDevice::CheckCounterInfo(D3D11_COUNTER_INFO*) {}
HRESULT ScriptedD3DDevice::CheckCounter(const D3D11_COUNTER_DESC*, D3D11_COUNTER_TYPE*, UINT*, LPSTR, UINT*, LPSTR,
                                        UINT*, LPSTR, UINT*) {
  return E_NOTIMPL;
}
HRESULT ScriptedD3DDevice::CheckFeatureSupport(D3D11_FEATURE, void*, UINT) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::GetPrivateData(REFGUID, UINT*, void*) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::SetPrivateData(REFGUID, UINT, const void*) { return E_NOTIMPL; }
HRESULT ScriptedD3DDevice::SetPrivateDataInterface(REFGUID, const IUnknown*) { return E_NOTIMPL; }
D3D_FEATURE_LEVEL ScriptedD3DDevice::GetFeatureLevel() { return D3D_FEATURE_LEVEL_11_0; }
UINT ScriptedD3DDevice::GetCreationFlags() { return 0; }
HRESULT ScriptedD3DDevice::GetDeviceRemovedReason() { return S_OK; }
void ScriptedD3DDevice::GetImmediateContext(ID3D11DeviceContext** context) { *context = nullptr; }
HRESULT ScriptedD3DDevice::SetExceptionMode(UINT) { return E_NOTIMPL; }
UINT ScriptedD3DDevice::GetExceptionMode() { return 0; }

ScriptedCaptureSystem::ScriptedCaptureSystem() = default;

CaptureSystemFunctions ScriptedCaptureSystem::functions() {
  CaptureSystemFunctions made = system_capture_functions();
  made.module_handle = [this](const wchar_t* name) -> HMODULE {
    if (library_fails) return nullptr;
    return GetModuleHandleW(name);
  };
  made.load_library = [this](const wchar_t* name) -> HMODULE {
    if (!library_fails) return LoadLibraryW(name);
    SetLastError(*library_fails);
    return nullptr;
  };
  made.find_function = [this](HMODULE module, const char* name) -> FARPROC {
    if (!device_call_missing) return GetProcAddress(module, name);
    SetLastError(*device_call_missing);
    return nullptr;
  };
  made.string_reference = [this](const wchar_t* text, UINT32 length, HSTRING_HEADER* header,
                                 HSTRING* string) -> HRESULT {
    if (class_name_fails) return *class_name_fails;
    return WindowsCreateStringReference(text, length, header, string);
  };
  made.activation_factory = [this](HSTRING class_name, REFIID iid, void** factory) -> HRESULT {
    *factory = nullptr;
    UINT32 length = 0;
    const std::wstring name(WindowsGetStringRawBuffer(class_name, &length));
    factories_asked.push_back(name);
    if (name == kCaptureItemClass) {
      if (item_factory_fails) return *item_factory_fails;
      if (item_factory_is_none) return S_OK;
      return item_factory.QueryInterface(iid, factory);
    }
    if (name == kFramePoolClass) {
      if (pool_factory_fails) return *pool_factory_fails;
      if (pool_factory_is_none) return S_OK;
      return pool_factory.QueryInterface(iid, factory);
    }
    return REGDB_E_CLASSNOTREG;
  };
  return made;
}

CaptureCalls ScriptedCaptureSystem::calls() {
  CaptureCalls made = capture_calls_over(functions());
  made.create_device = [this](DeviceKind kind, ID3D11Device** made_device, ID3D11DeviceContext** context) {
    devices_made.push_back(kind);
    const std::optional<HRESULT>& fails = kind == DeviceKind::hardware ? hardware_fails : warp_fails;
    if (fails) return *fails;
    if (device_without_dxgi) {
      bare_device.AddRef();
      *made_device = &bare_device;
      *context = nullptr;
      return S_OK;
    }
    return system_capture_calls().create_device(kind, made_device, context);
  };
  made.winrt_device = [this, looked_up = made.winrt_device](IDXGIDevice* dxgi, IInspectable** given) -> HRESULT {
    *given = nullptr;
    // Kept to fill the pictures' textures on the capture's own device.
    dxgi->QueryInterface(__uuidof(ID3D11Device), device.out_void());
    if (library_fails || device_call_missing) return looked_up(dxgi, given);
    if (winrt_device_fails) return *winrt_device_fails;
    if (winrt_device_is_none) return S_OK;
    IInspectable* answered = winrt_device_is_direct3d ? static_cast<IInspectable*>(&winrt_device) : &other_device;
    answered->AddRef();
    *given = answered;
    return S_OK;
  };
  return made;
}

ComPtr<ID3D11Texture2D> filled_texture(ID3D11Device& device, std::uint32_t width, std::uint32_t height,
                                       const Bytes& bytes) {
  D3D11_TEXTURE2D_DESC described{};
  described.Width = width;
  described.Height = height;
  described.MipLevels = 1;
  described.ArraySize = 1;
  described.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  described.SampleDesc.Count = 1;
  described.Usage = D3D11_USAGE_DEFAULT;
  described.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA initial{};
  initial.pSysMem = bytes.data();
  initial.SysMemPitch = width * 4;
  ComPtr<ID3D11Texture2D> made;
  device.CreateTexture2D(&described, &initial, made.out());
  return made;
}

ComPtr<ID3D11Texture2D> ScriptedCaptureSystem::texture(std::uint32_t width, std::uint32_t height,
                                                       const Bytes& bytes) {
  if (!device) return ComPtr<ID3D11Texture2D>();
  return filled_texture(*device.get(), width, height, bytes);
}

std::vector<std::string> ScriptedCaptureSystem::still_held() const {
  std::vector<std::string> held;
  const auto check = [&](const char* name, ULONG references) {
    if (references != 1) held.push_back(std::string(name) + " " + std::to_string(references - 1));
  };
  check("bare device", bare_device.references());
  check("Windows Runtime device", winrt_device.references());
  check("other device", other_device.references());
  check("item", item.references());
  check("item factory", item_factory.references());
  check("pool", pool.references());
  check("pool closer", pool.closable.references());
  check("pool factory", pool_factory.references());
  check("session", pool.session.references());
  check("session closer", pool.session.closable.references());
  check("cursor setting", pool.session.cursor.references());
  check("border setting", pool.session.border.references());
  if (item.handler) held.push_back("the closed handler");
  return held;
}

bool ScriptedCaptureSystem::all_released() const { return still_held().empty(); }

}  // namespace pavrel::win::testing
