#include "pavrel/testing/win32/scripted_capture.hpp"

namespace pavrel::win::testing {

HRESULT ScriptedClosable::Close() {
  log_->push_back(name_ + " closed");
  return S_OK;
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
  return fails;
}

HRESULT ScriptedSession::Border::put_IsBorderRequired(boolean value) {
  log_->push_back(value ? "border on" : "border off");
  return fails;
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
  if (FAILED(take_fails)) return take_fails;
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
  log_->push_back(token.value == 42 ? "handler removed" : "another handler removed");
  handler.reset();
  return S_OK;
}

void ScriptedItem::close_window() {
  if (handler) handler->Invoke(nullptr, nullptr);
}

HRESULT ScriptedItemFactory::CreateForWindow(HWND asked, REFIID iid, void** made) {
  *made = nullptr;
  window = asked;
  if (FAILED(fails)) {
    if (!description.empty()) leave_error_description(description);
    return fails;
  }
  return item_->QueryInterface(iid, made);
}

ScriptedCaptureSystem::ScriptedCaptureSystem() = default;

CaptureCalls ScriptedCaptureSystem::calls() {
  CaptureCalls made;
  made.create_device = [this](DeviceKind kind, ID3D11Device** made_device, ID3D11DeviceContext** context) {
    devices_made.push_back(kind);
    const std::optional<HRESULT>& fails = kind == DeviceKind::hardware ? hardware_fails : warp_fails;
    if (fails) return *fails;
    return system_capture_calls().create_device(kind, made_device, context);
  };
  made.winrt_device = [this](IDXGIDevice* dxgi, IInspectable** given) -> HRESULT {
    *given = nullptr;
    // Kept to fill the pictures' textures on the capture's own device.
    dxgi->QueryInterface(__uuidof(ID3D11Device), device.out_void());
    if (winrt_device_fails) return *winrt_device_fails;
    if (winrt_device_is_none) return S_OK;
    IInspectable* answered = winrt_device_is_direct3d ? static_cast<IInspectable*>(&winrt_device) : &other_device;
    answered->AddRef();
    *given = answered;
    return S_OK;
  };
  made.activation_factory = [this](const wchar_t* class_name, REFIID iid, void** factory) -> HRESULT {
    *factory = nullptr;
    factories_asked.emplace_back(class_name);
    const std::wstring name(class_name);
    if (name == kCaptureItemClass) {
      if (item_factory_fails) return *item_factory_fails;
      return item_factory.QueryInterface(iid, factory);
    }
    if (name == kFramePoolClass) {
      if (pool_factory_fails) return *pool_factory_fails;
      return pool_factory.QueryInterface(iid, factory);
    }
    return REGDB_E_CLASSNOTREG;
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
